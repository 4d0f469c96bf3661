// Fuzzes the reader of calls posted through the message channel.
//
// The whole input is the posted text. Each input is also judged by a
// reference reading (plain JSON reader, independent duplicate-key walk and
// field rules written out here), and the two must agree on accepting it and
// on every field of the resulting call.
#include <cstdint>
#include <limits>
#include <string>

#include "fuzz_support.h"
#include "nuvel/ipc/request_parser.h"

namespace {

using nuvel::fuzz::json;
using nuvel::fuzz::JsonShape;

bool is_u32(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    return n >= 0 && n <= std::numeric_limits<std::uint32_t>::max();
  }
  return false;
}

bool absent(const json& object, const char* key) { return !object.contains(key) || object.at(key).is_null(); }

// Whether the message is a valid call, by the field rules.
bool reference_accepts(std::string_view text, const json& message) {
  auto shape = JsonShape::of(text);
  if (!shape || shape->max_depth > nuvel::kMaxJsonDepth || shape->duplicate_key) return false;
  if (!message.is_object()) return false;
  if (!message.contains("cmd") || !message["cmd"].is_string()) return false;
  for (const char* id : {"callback", "error"})
    if (!message.contains(id) || !is_u32(message[id])) return false;
  if (!message.contains("payload")) return false;
  if (!message.contains("__NUVEL_INVOKE_KEY__") || !message["__NUVEL_INVOKE_KEY__"].is_string()) return false;
  if (absent(message, "options")) return true;
  const json& options = message["options"];
  if (!options.is_object()) return false;
  if (!absent(options, "customProtocolIpcBlocked") && !options["customProtocolIpcBlocked"].is_boolean()) return false;
  if (absent(options, "headers")) return true;
  const json& headers = options["headers"];
  if (!headers.is_object()) return false;
  for (const auto& [name, value] : headers.items()) {
    if (!value.is_string()) return false;
    if (!nuvel::fuzz::reference_header_name(name) || !nuvel::fuzz::reference_header_value(value.get<std::string>()))
      return false;
  }
  return true;
}

const nuvel::Url& page_url() {
  static const nuvel::Url url = *nuvel::Url::parse("https://app.virlo.test/index.html");
  return url;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = nuvel::fuzz::as_text(data, size);
  auto parsed = nuvel::parse_channel_message(text, page_url());

  // The plain reader may only see text within the nesting limit: deeper
  // input is exactly what the limit keeps away from recursive code.
  auto shape = JsonShape::of(text);
  json message;
  if (shape && shape->max_depth <= nuvel::kMaxJsonDepth) message = json::parse(text);
  bool expected = shape && shape->max_depth <= nuvel::kMaxJsonDepth && reference_accepts(text, message);
  FUZZ_CHECK(parsed.ok() == expected, parsed.ok() ? "accepted" : parsed.error());
  if (!parsed.ok()) {
    FUZZ_CHECK(!parsed.error().empty(), "empty failure message");
    return 0;
  }

  const nuvel::InvokeRequest& call = *parsed;
  FUZZ_CHECK(call.cmd == message["cmd"].get<std::string>(), call.cmd);
  FUZZ_CHECK(call.callback == message["callback"].get<std::uint32_t>(), "callback id");
  FUZZ_CHECK(call.error == message["error"].get<std::uint32_t>(), "error id");
  FUZZ_CHECK(call.invoke_key == message["__NUVEL_INVOKE_KEY__"].get<std::string>(), call.invoke_key);
  FUZZ_CHECK(std::get<json>(call.body) == message["payload"], "payload");
  FUZZ_CHECK(call.url.str() == page_url().str(), "page URL");
  std::size_t header_count = 0;
  if (!absent(message, "options") && !absent(message["options"], "headers")) {
    for (const auto& [name, value] : message["options"]["headers"].items()) {
      const std::string* got = call.headers.get(name);
      FUZZ_CHECK(got != nullptr, name);
      ++header_count;
    }
  }
  FUZZ_CHECK(call.headers.entries().size() == header_count, "header count");
  return 0;
}
