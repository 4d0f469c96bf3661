/*
 * Checks event names against the shared identifier rule and, on failure, reports IllegalEventName
 * with the name rendered as a JSON string in which invalid UTF-8 becomes U+FFFD.
 */
#include "nuvel/event/event_name.h"

#include <nlohmann/json.hpp>

#include "nuvel/identifier.h"

namespace nuvel {

bool is_event_name_valid(std::string_view name) { return is_identifier_text(name); }

std::string quoted(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Status check_event_name(std::string_view name) {
  if (!is_event_name_valid(name)) return err(Error::illegal_event_name(quoted(name)));
  return {};
}

}  // namespace nuvel
