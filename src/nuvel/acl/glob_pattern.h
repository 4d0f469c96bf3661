// GlobPattern: a compiled label pattern of a grant ("main", "settings-*").
//
// Window and web view labels are matched as whole texts, case-sensitively:
// "*" matches any run of characters including "/", "?" one character, and
// bracketed classes work as usual; a leading "." is an ordinary character and
// "\" is an ordinary character too (labels never contain it). Patterns are
// checked once when a grant table is built, never per call. Immutable; any
// thread.
#pragma once

#include <string>
#include <string_view>

#include "nuvel/result.h"

namespace nuvel::acl {

class GlobPattern {
 public:
  // Fails with Error::glob_pattern for a "[" that opens a class never closed.
  static Result<GlobPattern> compile(std::string_view pattern);

  bool matches(std::string_view label) const;

  const std::string& as_str() const { return pattern_; }
  bool operator==(const GlobPattern& other) const { return pattern_ == other.pattern_; }

 private:
  GlobPattern(std::string pattern, bool literal) : pattern_(std::move(pattern)), literal_(literal) {}

  std::string pattern_;
  bool literal_;  // no wildcard or class: plain comparison suffices
};

}  // namespace nuvel::acl
