#include "nuvel/acl/glob_pattern.h"

#include <fnmatch.h>

#include <array>
#include <cstring>

namespace nuvel::acl {
namespace {

// Finds the "]" that closes the class opened at `open`; npos when none does.
// A "]" right after the opening "[" (or "[!", "[^") is a member, not the end.
std::size_t class_end(std::string_view pattern, std::size_t open) {
  std::size_t i = open + 1;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) ++i;
  if (i < pattern.size() && pattern[i] == ']') ++i;
  return pattern.find(']', i);
}

}  // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view pattern) {
  if (pattern.find('\0') != std::string_view::npos) return err(Error::glob_pattern("pattern contains a NUL byte"));
  bool literal = true;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '*' || c == '?') {
      literal = false;
    } else if (c == '[') {
      std::size_t end = class_end(pattern, i);
      if (end == std::string_view::npos) return err(Error::glob_pattern("unclosed character class"));
      literal = false;
      i = end;
    }
  }
  return GlobPattern(std::string(pattern), literal);
}

bool GlobPattern::matches(std::string_view label) const {
  if (literal_) return label == pattern_;
  if (label.find('\0') != std::string_view::npos) return false;
  // fnmatch wants a terminated string; labels are short, so a stack copy
  // keeps the per-call path free of allocations.
  std::array<char, 256> buffer;
  std::string heap;
  const char* text;
  if (label.size() < buffer.size()) {
    std::memcpy(buffer.data(), label.data(), label.size());
    buffer[label.size()] = '\0';
    text = buffer.data();
  } else {
    heap.assign(label);
    text = heap.c_str();
  }
  // No FNM_PATHNAME ("*" crosses "/"), no FNM_PERIOD (a leading "." is
  // ordinary), FNM_NOESCAPE ("\" is literal).
  return fnmatch(pattern_.c_str(), text, FNM_NOESCAPE) == 0;
}

}  // namespace nuvel::acl
