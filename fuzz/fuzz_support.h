// What the fuzz targets share: cutting the input into fields, checks that
// end the run with a message (libFuzzer then keeps the input as a crash),
// and reference readers written independently of the code under test, so a
// target can compare the two on every input.
//
// Single-threaded: libFuzzer calls each target on one thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#define FUZZ_CHECK(condition, detail)                                                        \
  do {                                                                                       \
    if (!(condition)) ::nuvel::fuzz::fail(#condition, (detail), __FILE__, __LINE__); \
  } while (0)

namespace nuvel::fuzz {

using json = nlohmann::ordered_json;

[[noreturn]] inline void fail(const char* condition, std::string_view detail, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n  %.*s\n", file, line, condition, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Cuts the first line off `rest` (without its "\n"); all of `rest` when
// there is no line break.
inline std::string_view take_line(std::string_view& rest) {
  std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return line;
}

// Decimal unsigned 32-bit number with at most one leading "+", read digit by
// digit.
inline std::optional<std::uint32_t> reference_u32(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// An HTTP header name: one or more token characters.
inline bool reference_header_name(std::string_view name) {
  static constexpr std::string_view kTokenPunctuation = "!#$%&'*+-.^_`|~";
  if (name.empty()) return false;
  for (char c : name) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && kTokenPunctuation.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// An HTTP header value: no control bytes other than tab, no DEL.
inline bool reference_header_value(std::string_view value) {
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

// Walks JSON text without building it (the reader's event interface keeps
// its own stack, so depth costs no native stack). Records the deepest
// nesting, and the keys of the root object and of its "options" object
// that occur more than once.
class JsonShape final : public nlohmann::json_sax<json> {
 public:
  // Nothing when `text` is not exactly one JSON value. (The reader itself
  // would stop at a NUL byte as if the text ended there.)
  static std::optional<JsonShape> of(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    JsonShape shape;
    if (!json::sax_parse(text, &shape)) return std::nullopt;
    return shape;
  }

  int max_depth = 0;
  bool duplicate_key = false;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    Level& level = stack_.back();
    if (level.watched) {
      for (const auto& seen : level.keys) duplicate_key |= seen == name;
      level.keys.push_back(name);
    }
    level.pending_key = name;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct Level {
    bool object = false;
    bool watched = false;  // root object, or the root's "options" object
    std::string pending_key;
    std::vector<std::string> keys;
  };

  bool value() { return true; }
  bool open(bool object) {
    bool watched = false;
    if (object && stack_.empty()) watched = true;
    if (object && stack_.size() == 1 && stack_[0].object && stack_[0].pending_key == "options") watched = true;
    stack_.push_back({object, watched, {}, {}});
    if (static_cast<int>(stack_.size()) > max_depth) max_depth = static_cast<int>(stack_.size());
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<Level> stack_;
};

}  // namespace nuvel::fuzz
