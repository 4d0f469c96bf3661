/*
 * Checks the fixed package identity the app reports, and the SemVer parser. Valid versions must
 * parse into major, minor, patch, pre-release and build parts and print back to exactly the same
 * text. Malformed ones must fail with a message that quotes the input. The case tables cover
 * leading zeros, empty identifiers, stray characters and the unsigned 64-bit limit on numeric
 * parts.
 */
#include "nuvel/app/package_info.h"

#include <gtest/gtest.h>

#include "nuvel/error.h"

namespace nuvel {
namespace {

// The identity result must succeed with every field fixed; version 0.1.0 has empty pre-release and
// build parts.
TEST(PackageInfo, VirloIdentity) {
  auto info = make_virlo_package_info();
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->name, "Virlo");
  EXPECT_EQ(info->version, (SemVer{0, 1, 0, "", ""}));
  EXPECT_EQ(info->version.to_string(), "0.1.0");
  EXPECT_EQ(info->authors, "you");
  EXPECT_EQ(info->description, "A Nuvel App");
  EXPECT_EQ(info->package_name, "app");
}

// A version text and the parts it must parse into, in the order major, minor, patch, pre-release,
// build.
struct ValidCase {
  const char* text;
  SemVer expected;
};

// Leading zeros are refused in numeric parts but kept in alphanumeric pre-release identifiers and
// in build metadata. 18446744073709551615, the largest uint64 value, still parses.
TEST(SemVer, ParsesValidVersionsAndPrintsThemBack) {
  const ValidCase cases[] = {
      {"0.0.0", {0, 0, 0, "", ""}},
      {"1.2.3", {1, 2, 3, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
      {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
      {"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
      {"1.0.0-x.7.z.92", {1, 0, 0, "x.7.z.92", ""}},
      {"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
      {"1.0.0-0a", {1, 0, 0, "0a", ""}},  // alphanumeric: leading zero allowed
      {"1.0.0+20130313144700", {1, 0, 0, "", "20130313144700"}},
      {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, "beta", "exp.sha.5114f85"}},
      {"1.0.0+21AF26D3----117B344092BD", {1, 0, 0, "", "21AF26D3----117B344092BD"}},
      {"1.0.0+001", {1, 0, 0, "", "001"}},  // build metadata: leading zeros allowed
      {"1.2.3-rc+build-1.x", {1, 2, 3, "rc", "build-1.x"}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = SemVer::parse(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    EXPECT_EQ(*parsed, c.expected);
    EXPECT_EQ(parsed->to_string(), c.text);
  }
}

// Among these, "1.2.3-01" fails for the leading zero in a numeric pre-release identifier, and
// "1.2.3-ü" fails for a character outside ASCII letters, digits and hyphen. 18446744073709551616
// fails for being one past the uint64 limit.
TEST(SemVer, RejectsInvalidVersions) {
  const char* cases[] = {
      "",
      "1",
      "1.2",
      "1.2.3.4",
      "01.2.3",
      "1.02.3",
      "1.2.03",
      "v1.2.3",
      " 1.2.3",
      "1.2.3 ",
      "1.2.-3",
      "1..3",
      "1.2.3-",
      "1.2.3+",
      "1.2.3-alpha..1",
      "1.2.3-01",
      "1.2.3-alpha.01",
      "1.2.3-alpha_beta",
      "1.2.3+build..1",
      "1.2.3+build+more",
      "1.2.3-ü",
      "18446744073709551616.0.0",
      "a.b.c",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    auto parsed = SemVer::parse(text);
    ASSERT_FALSE(parsed.ok());
    // The error message must contain the rejected text, so a failing input can be found from the
    // message.
    EXPECT_NE(parsed.error().message().find(text), std::string::npos) << parsed.error().message();
  }
}

}  // namespace
}  // namespace nuvel
