#include "nuvel/event/event_name.h"

#include <glib.h>

#include <nlohmann/json.hpp>

namespace nuvel {

namespace {

bool is_event_name_char(gunichar c) {
  if (c == '-' || c == '/' || c == ':' || c == '_') return true;
  if (g_unichar_isalpha(c)) return true;
  switch (g_unichar_type(c)) {
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool is_event_name_valid(std::string_view name) {
  if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) return false;
  const char* end = name.data() + name.size();
  for (const char* p = name.data(); p < end; p = g_utf8_next_char(p))
    if (!is_event_name_char(g_utf8_get_char(p))) return false;
  return true;
}

std::string quoted(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Status check_event_name(std::string_view name) {
  if (!is_event_name_valid(name)) return err(Error::illegal_event_name(quoted(name)));
  return {};
}

}  // namespace nuvel
