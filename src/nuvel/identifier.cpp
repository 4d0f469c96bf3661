/*
 * Tests text against the identifier rule: valid UTF-8 whose every code point is '-', '/', ':',
 * '_', GLib-alphabetic, or a decimal, letter or other number. Empty text passes because the loop
 * never runs.
 */
#include "nuvel/identifier.h"

#include <glib.h>

namespace nuvel {

namespace {

bool is_identifier_char(gunichar c) {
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

bool is_identifier_text(std::string_view text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p < end; p = g_utf8_next_char(p))
    if (!is_identifier_char(g_utf8_get_char(p))) return false;
  return true;
}

}  // namespace nuvel
