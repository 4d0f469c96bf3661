// The page JSON reader gives the same values and the same error texts as the
// library's own reader, also for objects large enough to be indexed, and
// reads objects of very many keys without slowing down per key.
#include <gtest/gtest.h>

#include <string>

#include "nuvel/ipc/page_json_reader.h"

namespace nuvel {
namespace {

using json = nlohmann::ordered_json;

// An object of `n` keys "k0".."k{n-1}", then `extra` (already comma-led).
std::string many_keys(int n, const std::string& extra = "") {
  std::string text = "{";
  for (int i = 0; i < n; ++i) text += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":" + std::to_string(i);
  return text + extra + "}";
}

TEST(PageJsonReader, AgreesWithTheLibraryReader) {
  const std::string cases[] = {
      "null", "true", "-0", "1.5e3", "18446744073709551615", "-9223372036854775808", "\"a\\u00e9\\ud83d\\ude00\"",
      "[]", "{}", "[1,[2,[3,{}]],{\"a\":[]}]", " {\"b\":1,\"a\":2} ",
      // A repeated key keeps its first place and takes the later value,
      // also when the values are containers.
      R"({"a":1,"b":2,"a":3})", R"({"a":{"x":1},"b":[1],"a":[2,{"y":3}]})", R"([{"a":1,"a":{"b":2,"b":3}}])",
      // Past the size where objects get an index: repeats before and after it.
      many_keys(40, R"(,"k3":"again","k39":"last","k40":{"k0":0,"k0":1})"), many_keys(31, R"(,"k0":"at 32")"),
      many_keys(32, R"(,"k31":"after 32")"),
      // Errors: the texts must match.
      "", "{", "[1,]", "{\"a\"}", "{\"a\":1,}", "tru", "1 2", "\"\\x\"", "[1]]", "{\"a\":1}x", "\"\xff\"",
      many_keys(50, ",}")};
  for (const std::string& text : cases) {
    json value;
    std::string error;
    const bool ok = read_page_json(text, value, error);
    std::string expected_error;
    json expected;
    try {
      expected = json::parse(text);
    } catch (const json::exception& e) {
      expected_error = e.what();
    }
    EXPECT_EQ(ok, expected_error.empty()) << text;
    EXPECT_EQ(error, expected_error) << text;
    if (ok) {
      EXPECT_EQ(value, expected) << text;
      EXPECT_EQ(value.dump(), expected.dump()) << text;  // the same key order
    }
  }
}

TEST(PageJsonReader, KeyChecksSeeDepthParentAndRepeats) {
  struct Seen {
    int depth;
    std::string parent, key;
    bool repeated;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  KeyCheck check = [&](int depth, std::string_view parent, std::string_view key,
                       bool repeated) -> std::optional<std::string> {
    seen.push_back({depth, std::string(parent), std::string(key), repeated});
    if (key == "stop") return std::string("stopped at ") + std::string(key);
    return std::nullopt;
  };
  json value;
  std::string error;
  ASSERT_TRUE(read_page_json(R"({"a":1,"o":{"x":1,"x":2},"a":[{"y":0}]})", value, error, check)) << error;
  const std::vector<Seen> expected = {{1, "", "a", false}, {1, "", "o", false}, {2, "o", "x", false},
                                      {2, "o", "x", true},  {1, "", "a", true},  {3, "", "y", false}};
  EXPECT_EQ(seen, expected);

  EXPECT_FALSE(read_page_json(R"({"a":{"stop":1}})", value, error, check));
  EXPECT_EQ(error, "stopped at stop");
}

// Read in time linear in the keys: a quadratic reader would take minutes
// here (and the test's time limit would end it).
TEST(PageJsonReader, ReadsAnObjectOfManyKeys) {
  const int n = 300000;
  json value;
  std::string error;
  ASSERT_TRUE(read_page_json(many_keys(n, R"(,"k7":"seven")"), value, error)) << error;
  ASSERT_EQ(value.size(), static_cast<std::size_t>(n));
  EXPECT_EQ(value.begin().key(), "k0");
  EXPECT_EQ(value["k7"], "seven");
  auto last = value.end();
  --last;
  EXPECT_EQ(last.key(), "k299999");
}

}  // namespace
}  // namespace nuvel
