// Fuzzes the reader of calls sent over the "ipc" custom scheme.
//
// Input layout, split at line breaks: the method, the URI, then one header
// per line ("Name: value", split at the first colon) up to an empty line;
// everything after that line is the body. Besides "no crash", every input
// is checked against reference readers: the callback ids, the JSON body
// (nesting limit included) and the command key's text.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "nuvel/ipc/request_parser.h"

namespace {

using nuvel::fuzz::json;
using nuvel::fuzz::JsonShape;

nuvel::platform::SchemeRequest split_request(std::string_view rest) {
  nuvel::platform::SchemeRequest request;
  request.method = std::string(nuvel::fuzz::take_line(rest));
  request.uri = std::string(nuvel::fuzz::take_line(rest));
  while (!rest.empty()) {
    std::string_view line = nuvel::fuzz::take_line(rest);
    if (line.empty()) break;
    std::size_t colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    request.headers.emplace_back(std::string(name), std::string(value));
  }
  request.body.assign(rest.begin(), rest.end());
  return request;
}

// The JSON reader's verdict agrees with the reference walk: text within the
// nesting limit is read exactly as the plain reader reads it; deeper text
// and anything that is not JSON are refused.
void check_page_json(std::string_view text) {
  auto parsed = nuvel::parse_page_json(text);
  auto shape = JsonShape::of(text);
  bool expected = shape && shape->max_depth <= nuvel::kMaxJsonDepth;
  FUZZ_CHECK(parsed.ok() == expected, parsed.ok() ? "accepted" : parsed.error());
  if (!parsed.ok()) {
    FUZZ_CHECK(!parsed.error().empty(), "empty parse error");
    return;
  }
  FUZZ_CHECK(*parsed == json::parse(text), "differs from the plain reader");
  // Within the limit a value can be written back and read again unchanged.
  FUZZ_CHECK(json::parse(parsed->dump()) == *parsed, "round trip");
}

void check_u32(std::string_view text) {
  FUZZ_CHECK(nuvel::parse_u32(text) == nuvel::fuzz::reference_u32(text), text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = nuvel::fuzz::as_text(data, size);
  nuvel::platform::SchemeRequest request = split_request(input);
  for (const auto& [name, value] : request.headers) check_u32(value);
  std::string_view body(reinterpret_cast<const char*>(request.body.data()), request.body.size());
  check_page_json(body);

  auto parsed = nuvel::parse_scheme_request(request);
  if (!parsed.ok()) {
    FUZZ_CHECK(!parsed.error().empty(), "empty failure message");
    return 0;
  }
  const nuvel::InvokeRequest& call = *parsed;
  // The command key reaches messages and scripts as JSON text, so it must
  // be valid UTF-8 whatever the URI held; dump() refuses anything else.
  try {
    (void)json(call.cmd).dump();
  } catch (const json::exception&) {
    FUZZ_CHECK(false, call.cmd);
  }
  // The reader's own fast decoding of ASCII keys agrees with the general
  // decoder.
  std::string_view uri = request.uri;
  if (uri.starts_with("ipc://localhost/") && uri.find_first_of("?#") == std::string_view::npos)
    FUZZ_CHECK(call.cmd == nuvel::percent_decode_lossy(uri.substr(16)), call.cmd);
  // The page URL is the Origin header read as a URL (the reader keeps the
  // last one it read).
  const std::string* origin = call.headers.get("Origin");
  auto origin_url = nuvel::Url::parse(origin ? *origin : "");
  FUZZ_CHECK(origin_url.ok() && origin_url->str() == call.url.str(), call.url.str());
  FUZZ_CHECK(nuvel::is_text_header_value(call.invoke_key), call.invoke_key);
  FUZZ_CHECK(call.headers.entries() == request.headers, "headers changed");
  const std::string* callback = call.headers.get("nuvel-callback");
  const std::string* error = call.headers.get("NUVEL-ERROR");
  FUZZ_CHECK(callback && nuvel::fuzz::reference_u32(*callback) == call.callback, "callback id");
  FUZZ_CHECK(error && nuvel::fuzz::reference_u32(*error) == call.error, "error id");
  if (const auto* value = std::get_if<json>(&call.body)) {
    FUZZ_CHECK(body.empty() ? *value == json::object() : *value == json::parse(body), "JSON body");
  } else {
    FUZZ_CHECK(std::get<std::vector<std::uint8_t>>(call.body) == request.body, "raw body");
  }
  return 0;
}
