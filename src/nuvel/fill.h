// fill(): renders a message template by replacing each "{}" in turn with the
// next argument. The framework's messages are written with "{}" placeholders
// (g++ 12 has no std::format).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace nuvel {

inline std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  auto arg = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && arg != args.end()) {
      out += *arg++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace nuvel
