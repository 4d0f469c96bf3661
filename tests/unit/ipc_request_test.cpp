// Parsing page calls from both transports, and the answers each transport
// gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "nuvel/ipc/protocol.h"
#include "nuvel/ipc/request_parser.h"

namespace nuvel {
namespace {

using json = nlohmann::ordered_json;

platform::SchemeRequest post(std::string path, std::vector<std::pair<std::string, std::string>> headers,
                             std::string body = "") {
  // The body string is copied byte for byte, so a body built with an explicit length keeps any
  // embedded NUL.
  return {"POST", "ipc://localhost" + path, std::move(headers), std::vector<std::uint8_t>(body.begin(), body.end())};
}

// Every header the scheme parser checks, each with a value that passes, so a test can break
// exactly one of them through with().
std::vector<std::pair<std::string, std::string>> good_headers() {
  return {{"Content-Type", "application/json"},
          {"Nuvel-Invoke-Key", "key"},
          {"Origin", "https://app.virlo.test"},
          {"Nuvel-Callback", "1"},
          {"Nuvel-Error", "2"}};
}

// The headers with one replaced (value given) or removed (nullptr).
std::vector<std::pair<std::string, std::string>> with(const std::string& name, const char* value) {
  auto headers = good_headers();
  // Names are matched exactly, including letter case, so callers must spell them as good_headers
  // does; a replaced header ends up last in the list.
  std::erase_if(headers, [&](const auto& h) { return h.first == name; });
  if (value) headers.emplace_back(name, value);
  return headers;
}

// The path is percent-decoded into the command (%3A to ':' and %7C to '|') and the query and
// fragment are dropped. The page URL comes from the Origin header and gains a trailing slash.
// Looking up the lower-case header name finds the mixed-case header as it was sent.
TEST(SchemeRequest, ParsesAWellFormedCall) {
  auto parsed = parse_scheme_request(post("/plugin%3Awindow%7Cis_maximized?x#y", good_headers(), R"({"a":1})"));
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed->cmd, "plugin:window|is_maximized");
  EXPECT_EQ(parsed->callback, 1u);
  EXPECT_EQ(parsed->error, 2u);
  EXPECT_EQ(parsed->invoke_key, "key");
  EXPECT_EQ(parsed->url.str(), "https://app.virlo.test/");
  EXPECT_EQ(std::get<json>(parsed->body), json::parse(R"({"a":1})"));
  ASSERT_NE(parsed->headers.get("nuvel-callback"), nullptr);
}

// One failing request: name labels the failure output, and message is the exact error text the
// parser must return.
struct ErrorCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  const char* message;
};

// Each case breaks one header or the body while the rest stay valid, and the list follows the
// parser's order of checks: content type, invoke key, Origin, callback, error, then the body. A
// missing key is reported even when Origin is missing too. A type the parser does not recognise
// fails first, while recognised but unhandled types only fail at the body step.
TEST(SchemeRequest, ReportsTheFirstProblemInOrder) {
  // The 0x01 control byte makes the key fail the text check rather than any later check.
  const std::string bad_text = std::string("k\x01y");
  // 4294967296 is one past the largest unsigned 32-bit value, so it fails with the same
  // numeric-string message as an empty or negative callback.
  const ErrorCase cases[] = {
      {"unknown content type", with("Content-Type", "json"), "", "unknown content type"},
      {"key and origin both missing",
       [] {
         auto h = with("Nuvel-Invoke-Key", nullptr);
         std::erase_if(h, [](const auto& x) { return x.first == "Origin"; });
         return h;
       }(),
       "", "missing Nuvel-Invoke-Key header"},
      {"key not text", with("Nuvel-Invoke-Key", bad_text.c_str()), "", "Nuvel invoke key header value must be a string"},
      {"origin missing", with("Origin", nullptr), "", "missing Origin header"},
      {"origin not text", with("Origin", "https://\x7f"), "", "Origin header value must be a string"},
      {"origin not a url", with("Origin", "not a url"), "", "Origin header is not a valid URL"},
      {"callback missing", with("Nuvel-Callback", nullptr), "", "missing Nuvel-Callback header"},
      {"callback not text", with("Nuvel-Callback", "1\x02"), "", "Nuvel callback header value must be a string"},
      {"callback too large", with("Nuvel-Callback", "4294967296"), "", "Nuvel callback header value must be a numeric string"},
      {"callback empty", with("Nuvel-Callback", ""), "", "Nuvel callback header value must be a numeric string"},
      {"callback negative", with("Nuvel-Callback", "-1"), "", "Nuvel callback header value must be a numeric string"},
      {"error missing", with("Nuvel-Error", nullptr), "", "missing Nuvel-Error header"},
      {"error not numeric", with("Nuvel-Error", "x"), "", "Nuvel error header value must be a numeric string"},
      {"json with parameters", with("Content-Type", "application/json; charset=utf-8"), "{}",
       "content type application/json; charset=utf-8 is not implemented"},
      {"text", with("Content-Type", "text/plain"), "hi", "content type text/plain is not implemented"},
  };
  // ASSERT_FALSE ends the whole test at the first case that unexpectedly parses, and the case name
  // is attached to each failure.
  for (const auto& c : cases) {
    auto parsed = parse_scheme_request(post("/x", c.headers, c.body));
    ASSERT_FALSE(parsed.ok()) << c.name;
    EXPECT_EQ(parsed.error(), c.message) << c.name;
  }
}

// Without a Content-Type the body stays raw bytes. The JSON type matches regardless of letter
// case, and an empty JSON body becomes an empty object. A leading '+' on the callback is accepted,
// so "+7" reads as 7.
TEST(SchemeRequest, BodiesFollowTheContentType) {
  // No content type: raw bytes as received.
  auto raw = parse_scheme_request(post("/x", with("Content-Type", nullptr), "\x01\x02"));
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(raw->body), (std::vector<std::uint8_t>{1, 2}));
  // Letter case of the type does not matter; an empty JSON body is {}.
  auto empty = parse_scheme_request(post("/x", with("Content-Type", "APPLICATION/JSON"), ""));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(std::get<json>(empty->body), json::object());
  // "+7" is 7.
  auto plus = parse_scheme_request(post("/x", with("Nuvel-Callback", "+7")));
  ASSERT_TRUE(plus.ok());
  EXPECT_EQ(plus->callback, 7u);
  // The empty path is the empty key; invalid UTF-8 is replaced.
  EXPECT_EQ(parse_scheme_request(post("", good_headers()))->cmd, "");
  // %FF is not valid UTF-8 and is replaced by U+FFFD (bytes EF BF BD). The literal is split so
  // that 'b' is not read as a further hex digit of the \xBD escape.
  EXPECT_EQ(parse_scheme_request(post("/a%FFb", good_headers()))->cmd, "a\xEF\xBF\xBD"
                                                                         "b");
}

TEST(SchemeRequest, RefusesBrokenAndHostileJson) {
  // A truncated object fails with a parse error rather than being completed.
  auto broken = parse_scheme_request(post("/x", good_headers(), "{"));
  ASSERT_FALSE(broken.ok());
  EXPECT_THAT(broken.error(), ::testing::HasSubstr("parse error"));

  // 100000 '[' followed by 100000 ']' is balanced, so the only reason to refuse it is its nesting
  // depth.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  auto too_deep = parse_scheme_request(post("/x", good_headers(), deep));
  ASSERT_FALSE(too_deep.ok());
  EXPECT_THAT(too_deep.error(), ::testing::HasSubstr("recursion limit exceeded"));

  // Brackets inside strings do not count towards the depth.
  std::string in_string = "\"" + std::string(1000, '[') + "\"";
  // The brackets are text inside one JSON string, so they add no depth and the body parses.
  EXPECT_TRUE(parse_scheme_request(post("/x", good_headers(), in_string)).ok());
}

// Parsed once on first call and kept in a function-local static; the dereference assumes the fixed
// URL parses.
const Url& page() {
  static const Url url = *Url::parse("https://app.virlo.test/");
  return url;
}

// The explicit length keeps the NUL byte and the text after it, which std::string's C-string
// constructor would cut off at the NUL.
TEST(SchemeRequest, RefusesJsonWithANulByteInside) {
  // The reader would stop at the NUL and accept "{}" alone.
  auto parsed = parse_scheme_request(post("/x", good_headers(), std::string("{}\0{\"a\":1}", 9)));
  ASSERT_FALSE(parsed.ok());
  EXPECT_THAT(parsed.error(), ::testing::HasSubstr("NUL"));
}

// The command, callback ids, invoke key and headers come from the message's fields, and the
// payload becomes the body. The URL is the page passed in, not anything in the message.
TEST(ChannelMessage, ParsesAWellFormedMessage) {
  auto parsed = parse_channel_message(
      R"({"cmd":"plugin:event|emit","callback":5,"error":6,"payload":{"a":[1,2]},)"
      R"("options":{"headers":{"Nuvel-Channel-Id":"3"},"customProtocolIpcBlocked":true},"__NUVEL_INVOKE_KEY__":"k"})",
      page());
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed->cmd, "plugin:event|emit");
  EXPECT_EQ(parsed->callback, 5u);
  EXPECT_EQ(parsed->error, 6u);
  EXPECT_EQ(parsed->invoke_key, "k");
  EXPECT_EQ(parsed->url, page());
  EXPECT_EQ(std::get<json>(parsed->body), json::parse(R"({"a":[1,2]})"));
  // Names from options.headers are looked up without regard to case, as the lower-case lookup
  // finds "Nuvel-Channel-Id".
  ASSERT_NE(parsed->headers.get("nuvel-channel-id"), nullptr);
  EXPECT_EQ(*parsed->headers.get("nuvel-channel-id"), "3");
}

// Repeated fields are refused at the top level and inside options, and callback ids must fit an
// unsigned 32-bit integer. Payload and the invoke key are required. A header name with a space and
// a value with a line break are refused, and the message itself must be an object.
TEST(ChannelMessage, RefusesMalformedMessages) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"callback":1,"error":2,"payload":{},"__NUVEL_INVOKE_KEY__":"k"})", "missing field `cmd`"},
      {R"({"cmd":"x","cmd":"y","callback":1,"error":2,"payload":{},"__NUVEL_INVOKE_KEY__":"k"})",
       "duplicate field `cmd`"},
      {R"({"cmd":"x","callback":1,"error":2,"payload":{},"options":{"headers":{},"headers":{}},"__NUVEL_INVOKE_KEY__":"k"})",
       "duplicate field `headers`"},
      {R"({"cmd":"x","callback":-1,"error":2,"payload":{},"__NUVEL_INVOKE_KEY__":"k"})",
       "invalid type: integer `-1`, expected u32"},
      {R"({"cmd":"x","callback":1,"error":2,"__NUVEL_INVOKE_KEY__":"k"})", "missing field `payload`"},
      {R"({"cmd":"x","callback":1,"error":2,"payload":{}})", "missing field `__NUVEL_INVOKE_KEY__`"},
      {R"({"cmd":"x","callback":1,"error":2,"payload":{},"options":{"headers":{"bad name":"v"}},"__NUVEL_INVOKE_KEY__":"k"})",
       "invalid header `bad name` `v`"},
      {R"({"cmd":"x","callback":1,"error":2,"payload":{},"options":{"headers":{"a":"line\nbreak"}},"__NUVEL_INVOKE_KEY__":"k"})",
       "invalid header `a` `line\nbreak`"},
      {"[]", "invalid type: sequence, expected struct Message"},
  };
  // Each text must fail with exactly the listed message.
  for (const auto& c : cases) {
    auto parsed = parse_channel_message(c.text, page());
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error(), c.message) << c.text;
  }
  // Duplicates inside the payload are the payload's business.
  EXPECT_TRUE(parse_channel_message(
                  R"({"cmd":"x","callback":1,"error":2,"payload":{"a":1,"a":2},"__NUVEL_INVOKE_KEY__":"k"})", page())
                  .ok());
}

// Success, whether JSON or bytes, gives status 200 with Nuvel-Response ok and a content type
// matching the kind, and byte results keep their body unchanged. An error gives Nuvel-Response
// error, and its body is the message as a JSON string with inner quotes escaped.
TEST(SchemeAnswer, CarriesTheOutcomeInItsHeaders) {
  auto ok_json = scheme_answer(InvokeResponse::json("[1]"));
  EXPECT_EQ(ok_json.status, 200);
  EXPECT_THAT(ok_json.headers, ::testing::Contains(std::pair<std::string, std::string>("Nuvel-Response", "ok")));
  EXPECT_THAT(ok_json.headers,
              ::testing::Contains(std::pair<std::string, std::string>("Content-Type", "application/json")));
  auto ok_bytes = scheme_answer(InvokeResponse::bytes({1, 2}));
  EXPECT_THAT(ok_bytes.headers,
              ::testing::Contains(std::pair<std::string, std::string>("Content-Type", "application/octet-stream")));
  EXPECT_EQ(ok_bytes.body, (std::vector<std::uint8_t>{1, 2}));
  auto failed = scheme_answer(InvokeResponse::error(InvokeError::message("no \"way\"")));
  EXPECT_THAT(failed.headers, ::testing::Contains(std::pair<std::string, std::string>("Nuvel-Response", "error")));
  EXPECT_EQ(std::string(failed.body.begin(), failed.body.end()), R"("no \"way\"")");
}

// Success calls runCallback with the callback id (1) and the result, and failure calls it with the
// error id (2). Small results and byte arrays are written as JavaScript literals, and errors as
// JSON strings.
TEST(ChannelAnswer, WritesResultsAsLiteralsOrThroughJsonParse) {
  EXPECT_EQ(channel_answer_script(InvokeResponse::json("{\"a\":1}"), 1, 2),
            "window.__NUVEL_INTERNALS__.runCallback(1, {\"a\":1})");
  EXPECT_EQ(channel_answer_script(InvokeResponse::bytes({1, 2, 3}), 1, 2),
            "window.__NUVEL_INTERNALS__.runCallback(1, [1,2,3])");
  EXPECT_EQ(channel_answer_script(InvokeResponse::error(InvokeError::message("bad")), 1, 2),
            "window.__NUVEL_INTERNALS__.runCallback(2, \"bad\")");

  // 10,241 bytes that begin with "[" go through JSON.parse, quotes escaped.
  std::string big = "[\"" + std::string(10241 - 4, 'x') + "\"]";
  ASSERT_EQ(big.size(), 10241u);
  std::string script = channel_answer_script(InvokeResponse::json(big), 1, 2);
  EXPECT_THAT(script, ::testing::StartsWith("window.__NUVEL_INTERNALS__.runCallback(1, JSON.parse('[\"xx"));
  // Exactly 10,240 bytes stays literal, and so does a long string.
  std::string limit = "[\"" + std::string(10240 - 4, 'x') + "\"]";
  // At exactly 10240 bytes the array is still written as a literal.
  EXPECT_THAT(channel_answer_script(InvokeResponse::json(limit), 1, 2), ::testing::HasSubstr("(1, [\"xx"));
  // The result ends with a single quote, an escaped backslash and the closing quote, which would
  // need escaping inside JSON.parse('...'). Yet this string of over 20000 bytes stays a literal.
  std::string long_string = "\"" + std::string(20000, 'y') + "'\\\\\"";
  EXPECT_THAT(channel_answer_script(InvokeResponse::json(long_string), 1, 2), ::testing::HasSubstr("(1, \"yy"));
  // Line breaks between tokens of a long result stay inside the quoted text.
  std::string broken_lines = "[\n\"" + std::string(11000, 'z') + "\"\r\n]";
  std::string wrapped = channel_answer_script(InvokeResponse::json(broken_lines), 1, 2);
  EXPECT_THAT(wrapped, ::testing::HasSubstr("JSON.parse('"));
  EXPECT_EQ(wrapped.find('\n'), std::string::npos);
  EXPECT_EQ(wrapped.find('\r'), std::string::npos);
  // A result that is not one JSON value goes to the error callback instead.
  std::string bad = channel_answer_script(InvokeResponse::json("alert(1)"), 1, 2);
  EXPECT_THAT(bad, ::testing::StartsWith("window.__NUVEL_INTERNALS__.runCallback(2, \""));
  EXPECT_THAT(bad, ::testing::Not(::testing::HasSubstr("(2, alert")));
}

}  // namespace
}  // namespace nuvel
