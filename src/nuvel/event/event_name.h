// Event names: the text that names an event on the bus.
//
// A name is valid when every character is a Unicode letter or digit
// (Alphabetic or Numeric, so accented letters and non-Latin digits count) or
// one of "-", "/", ":" and "_"; the empty name is valid. The rule keeps names
// safe to write into page scripts between quotes. Comparison is exact and
// case-sensitive. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "nuvel/result.h"

namespace nuvel {

// What a page is told when a command argument breaks the naming rule.
inline constexpr std::string_view kEventNameRule =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

bool is_event_name_valid(std::string_view name);

// The host operations' check: IllegalEventName, with the name shown as a
// quoted string with escapes, when the rule is broken.
Status check_event_name(std::string_view name);

// `text` as a double-quoted string with escapes (JSON string syntax; bytes
// that are not UTF-8 become U+FFFD).
std::string quoted(std::string_view text);

}  // namespace nuvel
