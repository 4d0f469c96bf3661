// PackageInfo: the program's identity (name, version, authors, description,
// package name) as shown to users and to pages, and SemVer, the semantic
// version it carries.
//
// Both are plain values, built once while the start-up context is assembled
// and afterwards only read; they are safe to share between threads as long as
// nobody mutates them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nuvel/result.h"

namespace nuvel {

// A Semantic Versioning 2.0.0 version: MAJOR.MINOR.PATCH[-PRE][+BUILD].
// The pre-release and build metadata parts are kept as their dot-separated
// texts without the leading "-" / "+"; empty means absent.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;

  // Strict parse: numeric parts and numeric pre-release identifiers have no
  // leading zeros, identifiers are non-empty and use [0-9A-Za-z-] only, and
  // nothing may surround the version (no "v" prefix, no whitespace).
  static Result<SemVer> parse(std::string_view text);

  std::string to_string() const;

  bool operator==(const SemVer&) const = default;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Virlo's own identity. Fails only if the built-in version text does not
// parse, which start-up treats as fatal.
Result<PackageInfo> make_virlo_package_info();

}  // namespace nuvel
