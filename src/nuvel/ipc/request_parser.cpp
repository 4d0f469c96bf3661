/*
 * Turns page calls from either transport into InvokeRequests. parse_scheme_request reads the
 * command from the URI path, takes the key, Origin and the two callback ids from headers, and
 * reads the body according to the content type. parse_channel_message reads the same fields from a
 * single JSON message. Both run check_before_parse before any JSON reader, so over-deep nesting
 * and NUL bytes are refused first, and parse_page_json uses the same gate. Each check returns at
 * its first failure, so the order of the checks decides which message a page sees when several
 * fields are wrong. The only shared state is the per-thread Origin cache in parse_origin.
 */
#include "nuvel/ipc/request_parser.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "nuvel/fill.h"
#include "nuvel/ipc/page_json_reader.h"

namespace nuvel {

namespace {

using json = nlohmann::ordered_json;

// True for the HTTP token characters: letters and digits as std::isalnum judges them, plus the
// listed symbols. Used for media-type parts and header names.
bool is_token_char(unsigned char c) {
  return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Lowers each byte through std::tolower, so a content type such as "Application/JSON" matches the
// lowercase names compared in parse_scheme_request.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Strips only spaces and tabs from both ends; any other control byte stays in the text and makes
// the later parsing refuse it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A media type: type "/" subtype, then parameters "; name=value" where the
// value is a token or a quoted string. Returns its text form, or nothing.
std::optional<std::string> parse_media_type(std::string_view text) {
  // The text returned at the end is this trimmed form, so surrounding blanks never reach the
  // content-type comparison.
  std::string_view s = trim(text);
  std::size_t i = 0;
  // Consumes the longest run of token characters from i and returns it; an empty result means i
  // has not moved.
  auto token = [&]() {
    std::size_t start = i;
    while (i < s.size() && is_token_char(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(start, i - start);
  };
  // Type and subtype must both be non-empty tokens joined by one "/"; "text/" and "/plain" are
  // refused.
  if (token().empty() || i >= s.size() || s[i] != '/') return std::nullopt;
  ++i;
  if (token().empty()) return std::nullopt;
  // Each turn reads optional blanks, a ";", optional blanks, a name, "=" and a value; trailing
  // blanks end the loop, and anything else, such as "text/plain x", is refused.
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    if (s[i] != ';') return std::nullopt;
    ++i;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (token().empty() || i >= s.size() || s[i] != '=') return std::nullopt;
    ++i;
    // A quoted value runs to the next unescaped quote, and a backslash skips the byte after it, so
    // "a\"b" is one value; an unclosed quote runs to the end of the text and is refused.
    if (i < s.size() && s[i] == '"') {
      ++i;
      while (i < s.size() && s[i] != '"') {
        if (s[i] == '\\') ++i;
        ++i;
      }
      if (i >= s.size()) return std::nullopt;
      ++i;
    } else if (token().empty()) {
      return std::nullopt;
    }
  }
  return std::string(s);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Only called after is_hex; for letters, OR with 0x20 gives the lowercase ASCII letter, so 'B' and
// 'b' both give 11.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// The leading "/" dropped, then percent-decoded; invalid UTF-8 replaced.
std::string command_from_uri(const std::string& uri) {
  // The path is what follows the authority, up to a query or fragment.
  std::string_view rest(uri);
  std::size_t scheme_end = rest.find(':');
  if (scheme_end != std::string_view::npos) rest.remove_prefix(scheme_end + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::size_t slash = rest.find_first_of("/?#");
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash);
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  // A URI with no path yields an empty command; the byte removed next is taken to be the leading
  // slash.
  if (rest.empty()) return "";
  rest.remove_prefix(1);

  // Command keys are ASCII, and decoding them here is much cheaper than the
  // general decoder; any byte above 0x7F needs its UTF-8 repair.
  std::string key;
  key.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    auto c = static_cast<unsigned char>(rest[i]);
    // Only a "%" followed by two hex digits is decoded; "%4" at the end or "%zz" stay as literal
    // bytes.
    if (c == '%' && i + 2 < rest.size() && is_hex(rest[i + 1]) && is_hex(rest[i + 2])) {
      c = static_cast<unsigned char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2]));
      i += 2;
    }
    // The first byte above 0x7F, decoded or raw, abandons this loop and decodes the whole path
    // again with percent_decode_lossy, so a key never mixes the two decoders.
    if (c > 0x7F) return percent_decode_lossy(rest);
    key += static_cast<char>(c);
  }
  return key;
}

// A page sends the same Origin with every call, and reading a URL is the
// largest single cost of reading a call: keep the last one read per thread.
Result<Url> parse_origin(const std::string& origin) {
  // Only a successful parse is stored, and both values are set together, so a cached Url always
  // belongs to last_text; a failed parse is returned but never cached.
  thread_local std::string last_text;
  thread_local std::optional<Url> last_url;
  if (last_url && origin == last_text) return *last_url;
  auto url = Url::parse(origin);
  if (url.ok()) {
    last_text = origin;
    last_url = *url;
  }
  return url;
}

// Returns the error for input nested deeper than the limit, or holding a
// NUL byte: the JSON reader takes a NUL for the end of its input and would
// accept "{}" followed by a NUL and anything at all.
std::optional<std::string> check_before_parse(std::string_view text) {
  // One pass tracks whether it is inside a string, so brackets there are not counted; it counts
  // lines and columns for the messages and keeps depth as open minus closed brackets.
  int depth = 0;
  bool in_string = false;
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    ++column;
    if (c == '\0') return fill("invalid NUL byte at line {} column {}", {std::to_string(line), std::to_string(column)});
    if (c == '\n') {
      ++line;
      column = 0;
    }
    if (in_string) {
      // Inside a string a backslash skips the escaped byte, so \" does not end the string; when
      // the next byte is a NUL it is not skipped, and the NUL check sees it on the next turn.
      if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\0') {
        ++i;
        ++column;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The error fires on the opening bracket that makes depth kMaxJsonDepth + 1, that is, the
      // 129th nested "[" or "{".
      if (++depth > kMaxJsonDepth)
        return fill("recursion limit exceeded at line {} column {}", {std::to_string(line), std::to_string(column)});
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::nullopt;
}

// Describes a value for type errors; scalars carry their JSON text, for example string "x" or
// integer `5`.
std::string type_name(const json& v) {
  switch (v.type()) {
    case json::value_t::object: return "map";
    case json::value_t::array: return "sequence";
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::null: return "null";
    default: return "value";
  }
}

// Accepts only JSON integers from 0 to UINT32_MAX, whichever signedness the reader stored; -1,
// 4294967296 and floating values such as 1.0 give nothing.
std::optional<std::uint32_t> as_u32(const json& v) {
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= UINT32_MAX) return v.get<std::uint32_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= UINT32_MAX)
    return static_cast<std::uint32_t>(v.get<std::int64_t>());
  return std::nullopt;
}

// A header name is one or more token characters, so "Content-Type" passes and "X Y" or an empty
// name does not.
bool is_header_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

// Unlike is_text_header_value, this allows bytes 0x80 and above, so UTF-8 values from the message
// channel pass; only control bytes other than tab, and DEL, are refused.
bool is_header_value(std::string_view value) {
  // Field content: visible bytes, spaces and tabs; no line breaks or NUL.
  return std::all_of(value.begin(), value.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c != 0x7F);
  });
}

}  // namespace

// A linear search that returns the first entry whose name matches without regard to ASCII case;
// nullptr means absent, and the pointer stays valid only while the map is unchanged.
const std::string* HeaderMap::get(std::string_view name) const {
  for (const auto& [key, value] : entries_) {
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          // ASCII case folding; header names are tokens.
          auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; };
          return fold(a) == fold(b);
        }))
      return &value;
  }
  return nullptr;
}

Result<json, std::string> parse_page_json(std::string_view text) {
  // The pre-check runs first, so the reader never sees over-deep or NUL-bearing text.
  if (auto refused = check_before_parse(text)) return err(*refused);
  json value;
  std::string error;
  if (!read_page_json(text, value, error)) return err(std::move(error));
  return value;
}

// Tab plus 0x20 to 0x7E only, so any byte above 0x7E, as in raw UTF-8, makes the value not text.
bool is_text_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c <= 0x7E);
  });
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  // Only one "+" is dropped, so "++1" fails. from_chars then rejects a sign, blanks, trailing
  // bytes and overflow: "+42" gives 42 and "4294967296" gives nothing.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Result<InvokeRequest, std::string> parse_scheme_request(platform::SchemeRequest request) {
  HeaderMap headers(std::move(request.headers));
  InvokeRequest out;
  out.cmd = command_from_uri(request.uri);

  // A missing Content-Type means raw bytes. A value that is not text is ignored and leaves this
  // default, while text that is not a media type fails.
  std::string content_type = "application/octet-stream";
  if (const std::string* value = headers.get("Content-Type"); value && is_text_header_value(*value)) {
    auto media = parse_media_type(*value);
    if (!media) return err(std::string("unknown content type"));
    content_type = *media;
  }

  // After the content type, headers are checked in the order key, Origin, callback, error, and the
  // first failure is what the page receives.
  const std::string* key = headers.get("Nuvel-Invoke-Key");
  if (!key) return err(std::string("missing Nuvel-Invoke-Key header"));
  if (!is_text_header_value(*key)) return err(std::string("Nuvel invoke key header value must be a string"));
  out.invoke_key = *key;

  const std::string* origin = headers.get("Origin");
  if (!origin) return err(std::string("missing Origin header"));
  if (!is_text_header_value(*origin)) return err(std::string("Origin header value must be a string"));
  // A page that sends the same Origin on this thread skips the URL parse.
  auto url = parse_origin(*origin);
  if (!url.ok()) return err(std::string("Origin header is not a valid URL"));
  out.url = std::move(*url);

  // One table row per id header drives the same four steps, each with its own error text, and
  // writes the number into out.callback or out.error.
  struct IdHeader {
    const char* name;
    const char* missing;
    const char* not_text;
    const char* not_numeric;
    CallbackFn* target;
  } ids[] = {
      {"Nuvel-Callback", "missing Nuvel-Callback header", "Nuvel callback header value must be a string",
       "Nuvel callback header value must be a numeric string", &out.callback},
      {"Nuvel-Error", "missing Nuvel-Error header", "Nuvel error header value must be a string",
       "Nuvel error header value must be a numeric string", &out.error},
  };
  for (const auto& id : ids) {
    const std::string* value = headers.get(id.name);
    if (!value) return err(std::string(id.missing));
    if (!is_text_header_value(*value)) return err(std::string(id.not_text));
    auto number = parse_u32(*value);
    if (!number) return err(std::string(id.not_numeric));
    *id.target = *number;
  }

  // kind holds the whole media type with any parameters, so only a bare type, in any letter case,
  // reaches either branch; "application/json; charset=utf-8" gets the not-implemented error.
  std::string kind = lower(content_type);
  if (kind == "application/octet-stream") {
    out.body = std::move(request.body);
  } else if (kind == "application/json") {
    // An empty JSON body becomes an empty object rather than a parse error.
    if (request.body.empty()) {
      out.body = json::object();
    } else {
      auto parsed = parse_page_json(
          std::string_view(reinterpret_cast<const char*>(request.body.data()), request.body.size()));
      if (!parsed.ok()) return err(std::move(parsed).error());
      out.body = std::move(*parsed);
    }
  } else {
    return err(fill("content type {} is not implemented", {content_type}));
  }
  // Headers move into the request last, after every lookup that returned pointers into them.
  out.headers = std::move(headers);
  return out;
}

Result<InvokeRequest, std::string> parse_channel_message(std::string_view text, const Url& page_url) {
  // Same gate as parse_page_json, run before the reader that takes the duplicate-key callback.
  if (auto refused = check_before_parse(text)) return err(*refused);

  // The fields of the message and of its options may appear once each;
  // the reader would silently keep the last of a repeated key.
  auto refuse_repeats = [](int depth, std::string_view parent, std::string_view key,
                           bool repeated) -> std::optional<std::string> {
    // Duplicates are refused only among the message's own fields and the keys of options, as the
    // reader reports them by depth and parent; repeated keys deeper down, such as inside payload
    // or options.headers, are left to the reader.
    if (repeated && (depth == 1 || (depth == 2 && parent == "options")))
      return fill("duplicate field `{}`", {std::string(key)});
    return std::nullopt;
  };
  json message;
  std::string error;
  if (!read_page_json(text, message, error, refuse_repeats)) return err(std::move(error));
  // A message that is not an object, such as [1], fails with "invalid type: sequence, expected
  // struct Message".
  if (!message.is_object()) return err("invalid type: " + type_name(message) + ", expected struct Message");

  InvokeRequest out;
  // The channel carries no Origin header, so the URL is the page URL passed in by the caller.
  out.url = page_url;
  auto field = [&](const char* name) -> const json* {
    auto it = message.find(name);
    return it == message.end() ? nullptr : &*it;
  };
  const json* cmd = field("cmd");
  if (!cmd) return err(std::string("missing field `cmd`"));
  if (!cmd->is_string()) return err("invalid type: " + type_name(*cmd) + ", expected a string");
  out.cmd = cmd->get<std::string>();

  // Both ids must be present JSON integers in the u32 range; a numeric string such as "7",
  // accepted in a scheme header, is refused here.
  for (auto [name, target] : {std::pair{"callback", &out.callback}, std::pair{"error", &out.error}}) {
    const json* id = field(name);
    if (!id) return err(fill("missing field `{}`", {name}));
    auto number = as_u32(*id);
    if (!number) return err("invalid type: " + type_name(*id) + ", expected u32");
    *target = *number;
  }

  // payload must be present but may hold any value, null included; it is moved out only at the
  // end.
  const json* payload = field("payload");
  if (!payload) return err(std::string("missing field `payload`"));

  // options and options.headers may be absent or null; when given they must be objects, and each
  // header must be a string with a valid name and value.
  if (const json* options = field("options"); options && !options->is_null()) {
    if (!options->is_object()) return err("invalid type: " + type_name(*options) + ", expected struct RequestOptions");
    if (auto headers = options->find("headers"); headers != options->end() && !headers->is_null()) {
      if (!headers->is_object()) return err("invalid type: " + type_name(*headers) + ", expected a map");
      for (auto& [name, value] : headers->items()) {
        if (!value.is_string()) return err("invalid type: " + type_name(value) + ", expected a string");
        const std::string& text = value.get_ref<const std::string&>();
        if (!is_header_name(name) || !is_header_value(text)) return err(fill("invalid header `{}` `{}`", {name, text}));
        out.headers.insert(name, text);
      }
    }
    // customProtocolIpcBlocked is only type-checked: absent, null or boolean passes, and its value
    // is not stored.
    if (auto blocked = options->find("customProtocolIpcBlocked"); blocked != options->end() && !blocked->is_null() &&
                                                                    !blocked->is_boolean())
      return err("invalid type: " + type_name(*blocked) + ", expected a boolean");
  }

  const json* key = field("__NUVEL_INVOKE_KEY__");
  if (!key) return err(std::string("missing field `__NUVEL_INVOKE_KEY__`"));
  if (!key->is_string()) return err("invalid type: " + type_name(*key) + ", expected a string");
  out.invoke_key = key->get<std::string>();
  // Moved out last, once no check can fail and nothing reads message again.
  out.body = std::move(message["payload"]);
  return out;
}

}  // namespace nuvel
