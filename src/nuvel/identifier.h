// The character rule shared by window and web view labels and event names:
// Unicode letters and digits, "-", "/", ":" and "_". The empty text passes;
// text that is not UTF-8 does not. Pure; any thread.
#pragma once

#include <string_view>

namespace nuvel {

bool is_identifier_text(std::string_view text);

}  // namespace nuvel
