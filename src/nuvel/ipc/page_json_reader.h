// Builds ordered JSON values from page text in time linear in the number of
// object keys.
//
// The ordered object type finds a key by walking its entries, so the
// library's own reader spends time quadratic in the keys of one object: a
// page could stall the main thread for minutes with a few megabytes of
// distinct keys, before any check of who sent them. This reader keeps an
// index of the keys of each large object while it is being read. Values come
// out exactly as the library's reader makes them: keys in order of first
// appearance, a repeated key keeps its place and takes the later value, and
// errors carry the library's messages.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace nuvel {

// Called for every key with its depth (arrays and objects count; 1 for the
// keys of the outermost object), the key under which the enclosing object
// holds this one (empty at depth 1 and when an array holds it) and whether
// the key repeats one of the same object. A returned text ends the reading
// with that text as the error.
using KeyCheck = std::function<std::optional<std::string>(int depth, std::string_view parent_key,
                                                          std::string_view key, bool repeated)>;

// Reads one JSON value (nothing but whitespace may follow). The error is the
// library's message, or the text a key check returned.
bool read_page_json(std::string_view text, nlohmann::ordered_json& out, std::string& error,
                    const KeyCheck& check = {});

}  // namespace nuvel
