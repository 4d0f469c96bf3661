/*
 * Checks Url parsing, normalized serialization, component accessors, port defaulting, reference
 * joining and lossy percent decoding with table-driven cases. Each row goes through the helper
 * parsed, which records the input and the parser's message as a non-fatal failure, and the result
 * is then compared with expected text or parts. Serialization rows also reparse their own output,
 * and rejection rows check the error kind and the message format.
 */
#include "nuvel/url.h"

#include <gtest/gtest.h>

#include <string>

namespace nuvel {
namespace {

// The error message is read only when ok() is false; otherwise the stream gets an empty string.
Url parsed(std::string_view text) {
  auto url = Url::parse(text);
  EXPECT_TRUE(url.ok()) << text << ": " << (url.ok() ? "" : url.error().message());
  return *url;
}

TEST(UrlTest, SerializesToNormalizedText) {
  struct Case {
    const char* input;
    const char* text;
  };
  const Case cases[] = {
      {"https://app.virlo.example/", "https://app.virlo.example/"},
      {"https://app.virlo.example", "https://app.virlo.example/"},
      {"HTTPS://App.Example:443/a?b#c", "https://app.example/a?b#c"},
      {"http://a.example:80", "http://a.example/"},
      {"http://a.example:8080/x", "http://a.example:8080/x"},
      {"https://a.example/a/./b/../c", "https://a.example/a/c"},
      {"nuvel://localhost", "nuvel://localhost"},
      {"nuvel://localhost/", "nuvel://localhost/"},
      {"ipc://localhost/plugin%3Awindow%7Ctitle", "ipc://localhost/plugin%3Awindow%7Ctitle"},
      {"about:blank", "about:blank"},
      {"data:text/html,hi", "data:text/html,hi"},
  };
  for (const auto& c : cases) {
    auto url = parsed(c.input);
    EXPECT_EQ(url.str(), c.text) << c.input;
    // Normalized text is a fixed point.
    EXPECT_EQ(parsed(url.str()), url) << c.input;
  }
}

TEST(UrlTest, ExposesComponents) {
  // The host comes back lowercased, while the path keeps "%20" undecoded.
  auto url = parsed("https://user@Host.Example:8443/a%20b/c?x=1#frag");
  EXPECT_EQ(url.scheme(), "https");
  EXPECT_EQ(url.host(), "host.example");
  EXPECT_EQ(url.domain(), "host.example");
  EXPECT_EQ(url.port(), 8443);
  EXPECT_EQ(url.path(), "/a%20b/c");
  EXPECT_EQ(url.query(), "x=1");
  EXPECT_EQ(url.fragment(), "frag");
  EXPECT_EQ(url.userinfo(), "user");

  // An absent query, fragment or userinfo tests false rather than holding an empty string.
  auto bare = parsed("https://app.virlo.example/");
  EXPECT_EQ(bare.path(), "/");
  EXPECT_FALSE(bare.query());
  EXPECT_FALSE(bare.fragment());
  EXPECT_FALSE(bare.userinfo());

  // An opaque URL has no host; the text after the scheme colon is its path.
  auto opaque = parsed("about:blank");
  EXPECT_FALSE(opaque.host());
  EXPECT_EQ(opaque.path(), "blank");
}

TEST(UrlTest, DefaultPortIsNotAnExplicitPort) {
  struct Case {
    const char* input;
    std::optional<std::uint16_t> port;
    std::optional<std::uint16_t> effective;
  };
  // port() holds only a written port that differs from the scheme default, so 443 on https reads
  // nullopt while 80 on https stays. The application scheme has no known default, so its written
  // 443 stays explicit, and its effective port is nullopt when none is written.
  const Case cases[] = {
      {"https://a.example/", std::nullopt, 443},
      {"https://a.example:443/", std::nullopt, 443},
      {"http://a.example:80/", std::nullopt, 80},
      {"https://a.example:80/", 80, 80},
      {"http://a.example:8080/", 8080, 8080},
      {"nuvel://localhost/", std::nullopt, std::nullopt},
      {"nuvel://localhost:443/", 443, 443},
  };
  for (const auto& c : cases) {
    auto url = parsed(c.input);
    EXPECT_EQ(url.port(), c.port) << c.input;
    EXPECT_EQ(url.port_or_known_default(), c.effective) << c.input;
  }
  EXPECT_EQ(parsed("https://a.example:443/x"), parsed("https://a.example/x"));
}

TEST(UrlTest, RejectsRelativeReferencesAndMalformedText) {
  // Inputs cover relative references, empty text, a missing host, a port over 65535, a non-numeric
  // port and a bad escape.
  for (const char* input : {"index.html", "/about.html", "", "https://", "https://a.example:99999/",
                            "https://a.example:x/", "https://a.example/%zz",
                            // No host, and a path that would read back as one.
                            "a:/..//x", "h+: APPLICATION/..//JSON", "a:b/..//c"}) {
    auto url = Url::parse(input);
    ASSERT_FALSE(url.ok()) << input;
    EXPECT_EQ(url.error().kind(), ErrorKind::InvalidUrl) << input;
    EXPECT_FALSE(url.error().detail().empty()) << input;
    EXPECT_EQ(url.error().message(), "invalid url: " + url.error().detail());
  }
}

TEST(UrlTest, JoinResolvesReferences) {
  struct Case {
    const char* base;
    const char* reference;
    const char* expected;
  };
  // Traced: base "/x/y" with "../z?q" drops "y", climbs out of "x" and gives "/z?q"; "#g" swaps
  // only the fragment; "//b.example/" keeps only the base scheme.
  const Case cases[] = {
      {"https://a.example/", "about.html", "https://a.example/about.html"},
      {"https://a.example/docs/page", "other", "https://a.example/docs/other"},
      {"https://a.example/x/y", "../z?q", "https://a.example/z?q"},
      {"https://a.example/x/y", "/root", "https://a.example/root"},
      {"https://a.example/p?q#f", "#g", "https://a.example/p?q#g"},
      {"https://a.example/p", "", "https://a.example/p"},
      {"https://a.example/x/", "//b.example/", "https://b.example/"},
      {"https://a.example/", "https://b.example:443/c", "https://b.example/c"},
      {"nuvel://localhost", "assets/app.js", "nuvel://localhost/assets/app.js"},
  };
  for (const auto& c : cases) {
    auto joined = parsed(c.base).join(c.reference);
    ASSERT_TRUE(joined.ok()) << c.base << " + " << c.reference;
    EXPECT_EQ(joined->str(), c.expected) << c.base << " + " << c.reference;
  }
}

TEST(UrlTest, JoinReportsBadReferences) {
  auto joined = parsed("https://a.example/").join("https://b.example:99999/");
  ASSERT_FALSE(joined.ok());
  EXPECT_EQ(joined.error().kind(), ErrorKind::InvalidUrl);
}

TEST(UrlTest, DomainAndHierarchicalPath) {
  // domain() is empty for IP literals, and host() gives the IPv6 address without brackets. The
  // file URL has an empty authority, so it has no host, yet its path is hierarchical.
  EXPECT_FALSE(parsed("https://127.0.0.1/").domain());
  auto v6 = parsed("https://[::1]:9/");
  EXPECT_EQ(v6.host(), "::1");
  EXPECT_FALSE(v6.domain());
  EXPECT_FALSE(parsed("file:///tmp/x").host());

  EXPECT_TRUE(parsed("https://a.example/").has_hierarchical_path());
  EXPECT_TRUE(parsed("nuvel://localhost").has_hierarchical_path());
  EXPECT_TRUE(parsed("file:///tmp/x").has_hierarchical_path());
  EXPECT_FALSE(parsed("mailto:someone@a.example").has_hierarchical_path());
  EXPECT_FALSE(parsed("data:text/html,hi").has_hierarchical_path());
}

TEST(UrlTest, PercentDecodeLossy) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // Malformed escapes such as a trailing "%" or "%zz" pass through unchanged, while "%00" yields
  // an embedded NUL, which is why these rows use std::string.
  const Case cases[] = {
      {"plain/path.html", "plain/path.html"},
      {"a%20b", "a b"},
      {"%E2%82%AC", "\xE2\x82\xAC"},
      {"caf%C3%A9%2Fx", "caf\xC3\xA9/x"},
      {"%FF", "\xEF\xBF\xBD"},  // not UTF-8: U+FFFD
      {"a%E2%82", "a\xEF\xBF\xBD\xEF\xBF\xBD"},  // each stray byte replaced
      {"100%", "100%"},
      {"%zz%4", "%zz%4"},
      {"%25", "%"},
      {std::string("x%00y"), std::string("x\0y", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode_lossy(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace nuvel
