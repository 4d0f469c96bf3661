// Parsing of page calls from both transports into InvokeRequests.
//
// parse_scheme_request() reads a POST to the "ipc" scheme (command key in the
// path, ids and key in headers, JSON or raw body); parse_channel_message()
// reads the JSON text posted through the message channel. Each failure is the
// exact message the page receives. Pure functions over untrusted input; any
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "nuvel/ipc/invoke.h"
#include "nuvel/result.h"
#include "nuvel/runtime/platform.h"
#include "nuvel/url.h"

namespace nuvel {

// Deepest nesting of arrays and objects accepted in page JSON. Deeper input
// is refused before it is parsed, so no recursive walk (parse, destroy,
// serialize) can run out of stack.
inline constexpr int kMaxJsonDepth = 128;

// Parses page JSON under the nesting limit; the error is the reader's text.
Result<nlohmann::ordered_json, std::string> parse_page_json(std::string_view text);

// A header value counts as text when every byte is a tab or printable ASCII.
bool is_text_header_value(std::string_view value);

// A decimal unsigned 32-bit number, optionally with one leading "+".
std::optional<std::uint32_t> parse_u32(std::string_view text);

// Takes the request by value: a binary body moves into the call unchanged.
Result<InvokeRequest, std::string> parse_scheme_request(platform::SchemeRequest request);

// `page_url` is the URL the web view reports for the posting document.
Result<InvokeRequest, std::string> parse_channel_message(std::string_view text, const Url& page_url);

}  // namespace nuvel
