/*
 * Parses and prints strict semantic versions and builds the program's own package identity.
 * SemVer::parse strips build metadata at the first "+", then a pre-release at the first "-" of
 * what is left, and finally requires exactly three dot-separated numbers. Every rejection is a
 * Wrapped error that quotes the whole input with a reason. to_string rebuilds the text from the
 * fields, and make_virlo_package_info parses the embedded version constant and fills in fixed
 * identity fields.
 */
#include "nuvel/app/package_info.h"

#include <charconv>
#include <limits>

#include "nuvel/error.h"
#include "nuvel/fill.h"

namespace nuvel {
namespace {

constexpr std::string_view kVirloVersion = "0.1.0";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// True for an empty string, so callers test for emptiness themselves where it matters.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// The message quotes the full input rather than the failing part, e.g. "invalid semantic version
// \"1.02.3\": leading zero in a number".
Error invalid_version(std::string_view text, std::string_view reason) {
  return Error::wrapped(fill("invalid semantic version \"{}\": {}", {text, reason}));
}

// A numeric core part: digits only, no leading zero unless it is "0", and
// small enough for 64 bits.
Result<std::uint64_t> parse_number(std::string_view text, std::string_view part) {
  if (part.empty() || !all_digits(part)) return err(invalid_version(text, "expected a number"));
  if (part.size() > 1 && part[0] == '0') return err(invalid_version(text, "leading zero in a number"));
  std::uint64_t value = 0;
  // An all-digit part can still exceed 64 bits; from_chars then reports an error, as for
  // "18446744073709551616".
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size())
    return err(invalid_version(text, "number out of range"));
  return value;
}

// Dot-separated identifiers of a pre-release or build part. Numeric
// identifiers in a pre-release take part in ordering, which is why only
// they forbid leading zeros.
Status check_identifiers(std::string_view text, std::string_view part, bool numeric_without_leading_zero) {
  std::size_t start = 0;
  while (true) {
    std::size_t dot = part.find('.', start);
    // For "rc.1", the first pass takes "rc" and moves start to 3; the second pass finds no dot and
    // takes "1" through to the end.
    std::string_view id = part.substr(start, dot == std::string_view::npos ? part.npos : dot - start);
    // Catches an empty part such as "1.0.0-", leading or trailing dots, and "..".
    if (id.empty()) return err(invalid_version(text, "empty identifier"));
    for (char c : id)
      if (!is_identifier_char(c)) return err(invalid_version(text, "invalid character in identifier"));
    // "0" alone and "0a" pass; "01" fails, but only in a pre-release.
    if (numeric_without_leading_zero && id.size() > 1 && id[0] == '0' && all_digits(id))
      return err(invalid_version(text, "leading zero in a numeric identifier"));
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  std::string_view rest = text;
  SemVer version;

  // Build metadata starts at the first "+"; a "-" inside it belongs to it.
  if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    NUVEL_TRY(check_identifiers(text, build, false));
    version.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // The search runs only on the text before the "+", so "1.0.0+b-1" keeps "b-1" as build and has
  // no pre-release, while "1.0.0-rc-1" gets pre-release "rc-1".
  if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    std::string_view pre = rest.substr(dash + 1);
    NUVEL_TRY(check_identifiers(text, pre, true));
    version.pre_release = std::string(pre);
    rest = rest.substr(0, dash);
  }

  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t dot = rest.find('.');
    bool last = i == 2;
    if (last != (dot == std::string_view::npos))
      return err(invalid_version(text, "expected MAJOR.MINOR.PATCH"));
    auto number = parse_number(text, rest.substr(0, dot));
    NUVEL_TRY(number);
    *parts[i] = *number;
    if (!last) rest = rest.substr(dot + 1);
  }
  return version;
}

std::string SemVer::to_string() const {
  // Empty parts are left out, so any text that parse accepts comes back unchanged.
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build.empty()) out += "+" + build;
  return out;
}

Result<PackageInfo> make_virlo_package_info() {
  auto version = SemVer::parse(kVirloVersion);
  NUVEL_TRY(version);
  return PackageInfo{
      .name = "Virlo",
      .version = std::move(*version),
      .authors = "you",
      .description = "A Nuvel App",
      .package_name = "app",
  };
}

}  // namespace nuvel
