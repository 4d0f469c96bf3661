// Fuzzes what a command reads from its call and what goes back to the page:
// the argument readers, the channel id reader, and the two answer forms
// (the message channel's callback script and the custom scheme's response).
//
// Input layout: the first line is the argument key, the rest is the payload
// (a JSON payload when it reads as page JSON, raw bytes otherwise). The
// readers need the calling web view, so a headless application is built
// once, before the first input.
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "nuvel/app/app.h"
#include "nuvel/app/context.h"
#include "nuvel/fill.h"
#include "nuvel/ipc/channel.h"
#include "nuvel/ipc/command_arg.h"
#include "nuvel/ipc/protocol.h"
#include "nuvel/ipc/request_parser.h"
#include "nuvel/runtime/headless/headless_platform.h"

namespace {

using nuvel::fuzz::json;

constexpr const char* kCommand = "fuzz_command";
constexpr const char* kScriptPrefix = "window.__NUVEL_INTERNALS__.runCallback(";
constexpr nuvel::CallbackFn kCallback = 7;
constexpr nuvel::CallbackFn kError = 4294967295u;

struct Host {
  nuvel::headless::HeadlessPlatform* platform = nullptr;  // owned by the app's runtime
  std::unique_ptr<nuvel::App> app;
  std::optional<nuvel::Webview> webview;
  nuvel::headless::HeadlessWebview* native = nullptr;
};

Host* g_host = nullptr;

Host* make_host() {
  auto host = std::make_unique<Host>();
  nuvel::Builder builder =
      nuvel::Builder::make_default([&host]() -> nuvel::Result<std::unique_ptr<nuvel::platform::Platform>> {
        auto platform = std::make_unique<nuvel::headless::HeadlessPlatform>();
        host->platform = platform.get();
        return std::unique_ptr<nuvel::platform::Platform>(std::move(platform));
      });
  auto context = nuvel::generate_context("https://app.virlo.test/");
  FUZZ_CHECK(context.ok(), "context");
  auto app = builder.build(std::move(*context));
  FUZZ_CHECK(app.ok(), app.ok() ? "" : app.error().message());
  host->app = std::move(*app);
  host->app->start([](const nuvel::AppHandle&, const nuvel::RunEvent&) {});
  host->platform->run_pending();
  host->webview = host->app->handle().get_webview("main");
  host->native = host->platform->webview_by_label("main");
  FUZZ_CHECK(host->webview && host->native, "no main web view");
  return host.release();  // lives for the whole run
}

// ---- argument readers -----------------------------------------------------

std::string wrapped(std::string_view key, std::string_view text) {
  return nuvel::fill("invalid args `{}` for command `{}`: {}", {key, kCommand, text});
}

// The failure every reader must give before it looks at the value, if any.
std::optional<std::string> early_failure(const nuvel::InvokeMessage& message, std::string_view key) {
  if (key.empty())
    return wrapped(key, nuvel::fill("command {} has an argument with no name with a non-optional value", {kCommand}));
  if (!std::holds_alternative<json>(message.payload))
    return wrapped(key, nuvel::fill("command {} expected a value for key {} but the IPC call used a bytes payload",
                                    {kCommand, key}));
  return std::nullopt;
}

const json* find_value(const nuvel::InvokeMessage& message, std::string_view key) {
  const json& payload = std::get<json>(message.payload);
  if (!payload.is_object()) return nullptr;
  auto it = payload.find(key);
  return it == payload.end() ? nullptr : &*it;
}

// Reads `key` as T both ways and checks the outcome against `fits` (whether
// the value has T's shape) and `same` (whether the read value is the JSON
// one).
template <class T, class Fits, class Same>
void check_reader(const nuvel::InvokeMessage& message, std::string_view key, Fits fits, Same same) {
  auto required = nuvel::arg<T>(message, key);
  auto optional = nuvel::optional_arg<T>(message, key);
  if (auto failure = early_failure(message, key)) {
    FUZZ_CHECK(!required.ok() && required.error().message() == *failure, *failure);
    FUZZ_CHECK(!optional.ok() && optional.error().message() == *failure, *failure);
    return;
  }
  const json* value = find_value(message, key);
  if (!value) {
    std::string missing = wrapped(key, nuvel::fill("command {} missing required key {}", {kCommand, key}));
    FUZZ_CHECK(!required.ok() && required.error().message() == missing, missing);
    FUZZ_CHECK(optional.ok() && !optional->has_value(), "missing optional key");
    return;
  }
  bool expected = fits(*value);
  FUZZ_CHECK(required.ok() == expected, required.ok() ? value->dump() : required.error().message());
  if (required.ok()) {
    FUZZ_CHECK(same(*required, *value), value->dump());
  } else {
    FUZZ_CHECK(required.error().message().starts_with(wrapped(key, "")), required.error().message());
  }
  if (value->is_null()) {
    FUZZ_CHECK(optional.ok() && !optional->has_value(), "null optional");
  } else {
    FUZZ_CHECK(optional.ok() == expected, "optional and required disagree");
    if (optional.ok()) FUZZ_CHECK(optional->has_value() && same(**optional, *value), value->dump());
  }
}

bool integral_in(const json& v, std::int64_t min, std::uint64_t max) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= max;
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    return n >= min && (n < 0 || static_cast<std::uint64_t>(n) <= max);
  }
  return false;
}

void check_readers(const nuvel::InvokeMessage& message, std::string_view key) {
  auto equal = [](const auto& read, const json& value) { return json(read) == value; };
  check_reader<json>(message, key, [](const json&) { return true; }, equal);
  check_reader<std::string>(message, key, [](const json& v) { return v.is_string(); }, equal);
  check_reader<bool>(message, key, [](const json& v) { return v.is_boolean(); }, equal);
  check_reader<std::uint32_t>(
      message, key, [](const json& v) { return integral_in(v, 0, std::numeric_limits<std::uint32_t>::max()); },
      equal);
  check_reader<std::int32_t>(
      message, key,
      [](const json& v) {
        return integral_in(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
      },
      equal);
  check_reader<std::int64_t>(
      message, key,
      [](const json& v) {
        return integral_in(v, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
      },
      equal);
  check_reader<double>(message, key, [](const json& v) { return v.is_number(); },
                       [](double read, const json& v) { return read == v.get<double>(); });
  check_reader<std::vector<std::string>>(
      message, key,
      [](const json& v) {
        if (!v.is_array()) return false;
        for (const auto& item : v)
          if (!item.is_string()) return false;
        return true;
      },
      equal);
}

// ---- channels ---------------------------------------------------------------

void check_channel_id(std::string_view text) {
  auto id = nuvel::parse_channel_id(text);
  std::optional<std::uint32_t> expected;
  if (text.starts_with(nuvel::kChannelPrefix)) expected = nuvel::fuzz::reference_u32(text.substr(nuvel::kChannelPrefix.size()));
  FUZZ_CHECK(id.ok() == expected.has_value(), text);
  if (id.ok()) FUZZ_CHECK(*id == *expected, text);
}

void check_channel_arg(const nuvel::InvokeMessage& message, std::string_view key, Host& host) {
  auto channel = nuvel::channel_arg(message, key);
  if (auto failure = early_failure(message, key)) {
    FUZZ_CHECK(!channel.ok() && channel.error().message() == *failure, *failure);
    return;
  }
  const json* value = find_value(message, key);
  if (!value || !value->is_string()) {
    FUZZ_CHECK(!channel.ok() && channel.error().message().starts_with(wrapped(key, "")), "non-string channel");
    return;
  }
  const std::string& text = value->get_ref<const std::string&>();
  check_channel_id(text);
  auto id = nuvel::parse_channel_id(text);
  if (!id.ok()) {
    std::string expected = nuvel::fill("invalid channel value `{}`, expected a string in the `__CHANNEL__:ID` format",
                                       {text});
    FUZZ_CHECK(!channel.ok() && channel.error().message() == expected, expected);
    return;
  }
  FUZZ_CHECK(channel.ok() && channel->id() == *id, text);
  // A small message goes to the page inside one script; releasing the
  // channel then reports the end with the count of messages.
  host.native->clear_evaluated_scripts();
  {
    nuvel::Channel held = std::move(*channel);
    FUZZ_CHECK(held.send(nuvel::InvokeResponseBody{std::string("[1,2]")}).ok(), "send");
  }
  const auto& scripts = host.native->evaluated_scripts();
  std::string n = std::to_string(*id);
  FUZZ_CHECK(scripts.size() == 2, "channel scripts");
  FUZZ_CHECK(scripts[0] == kScriptPrefix + n + ", { message: [1,2], index: 0 })", scripts[0]);
  FUZZ_CHECK(scripts[1] == kScriptPrefix + n + ", { end: true, index: 1 })", scripts[1]);
  host.native->clear_evaluated_scripts();
}

// ---- answers ----------------------------------------------------------------

// Reads the body of a single-quoted script string literal as the page's
// engine would; nothing when the literal would not even parse there.
std::optional<std::string> read_js_string(std::string_view literal) {
  std::string out;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    char c = literal[i];
    if (c == '\'' || c == '\n' || c == '\r') return std::nullopt;  // ends the literal, or is a syntax error
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == literal.size()) return std::nullopt;
    switch (literal[i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'v': out += '\v'; break;
      case '\\': out += '\\'; break;
      case '\'': out += '\''; break;
      case '"': out += '"'; break;
      case 'u':
      case 'x':
      case '0':
        return std::nullopt;  // never written by the host; not modelled here
      default: out += literal[i];
    }
  }
  return out;
}

// Checks one answer script and returns the JSON value the page receives.
json check_script(const std::string& script, nuvel::CallbackFn expected_id) {
  std::string prefix = kScriptPrefix + std::to_string(expected_id) + ", ";
  FUZZ_CHECK(script.starts_with(prefix) && script.ends_with(")"), script.substr(0, 80));
  std::string_view argument(script);
  argument.remove_prefix(prefix.size());
  argument.remove_suffix(1);
  std::string text(argument);
  if (argument.starts_with("JSON.parse('") && argument.ends_with("')")) {
    auto decoded = read_js_string(argument.substr(12, argument.size() - 14));
    FUZZ_CHECK(decoded.has_value(), "the JSON.parse argument is not a script string literal");
    text = std::move(*decoded);
  }
  FUZZ_CHECK(nuvel::fuzz::JsonShape::of(text).has_value(), text.substr(0, 200));
  return json::parse(text);
}

void check_answers(std::string_view payload_text, const std::uint8_t* data, std::size_t size) {
  // JSON text as a command result: delivered as is when valid, otherwise the
  // error callback gets the reader's complaint as a string.
  std::string text(payload_text);
  auto shape = nuvel::fuzz::JsonShape::of(text);
  bool valid = shape && shape->max_depth <= nuvel::kMaxJsonDepth;
  std::string script = nuvel::channel_answer_script(nuvel::InvokeResponse::json(text), kCallback, kError);
  if (valid) {
    FUZZ_CHECK(check_script(script, kCallback) == json::parse(text), "JSON result changed");
    // Long arrays take the JSON.parse form; build one around this value.
    std::string big = "[" + text + ",\"" + std::string(nuvel::kMaxLiteralResult, 'x') + "\"]";
    json value = check_script(nuvel::channel_answer_script(nuvel::InvokeResponse::json(big), kCallback, kError),
                              kCallback);
    FUZZ_CHECK(value == json::parse(big), "long JSON result changed");
  } else if (!shape) {
    FUZZ_CHECK(check_script(script, kError).is_string(), "invalid result must fail as a string");
  }

  // Raw bytes arrive as an array of numbers.
  std::vector<std::uint8_t> bytes(data, data + size);
  json numbers = check_script(nuvel::channel_answer_script(nuvel::InvokeResponse::bytes(bytes), kCallback, kError),
                              kCallback);
  FUZZ_CHECK(numbers == json(bytes), "bytes changed");

  // An error value with any text (even bytes that are not UTF-8) stays
  // valid JSON on both transports.
  nuvel::InvokeResponse failure = nuvel::InvokeResponse::error(nuvel::InvokeError::message(text));
  FUZZ_CHECK(check_script(nuvel::channel_answer_script(failure, kCallback, kError), kError).is_string(), "error");
  nuvel::platform::SchemeResponse answer = nuvel::scheme_answer(failure);
  FUZZ_CHECK(nuvel::fuzz::JsonShape::of(std::string(answer.body.begin(), answer.body.end())), "scheme error body");
  nuvel::platform::SchemeResponse ok = nuvel::scheme_answer(nuvel::InvokeResponse::bytes(bytes));
  FUZZ_CHECK(ok.status == 200 && ok.body == bytes, "scheme bytes body");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_host = make_host();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Host& host = *g_host;
  std::string_view rest = nuvel::fuzz::as_text(data, size);
  std::string_view key = nuvel::fuzz::take_line(rest);

  nuvel::InvokeBody payload = std::vector<std::uint8_t>(rest.begin(), rest.end());
  if (auto parsed = nuvel::parse_page_json(rest); parsed.ok()) payload = std::move(*parsed);
  nuvel::InvokeMessage message{*host.webview, host.app->manager().state, kCommand, std::move(payload), {}};

  check_readers(message, key);
  check_channel_arg(message, key, host);
  check_channel_id(key);
  check_channel_id(nuvel::fuzz::as_text(data, size));
  check_answers(rest, data, size);
  return 0;
}
