/*
 * Connects the two page transports to dispatch. A custom-scheme POST is parsed by
 * parse_scheme_request and answered with a response built by scheme_answer. A posted IPC message
 * is parsed by parse_channel_message and answered by evaluating, in the same web view, a
 * runCallback script built by channel_answer_script. Both transports first look up the web view by
 * label: the scheme path answers 500 when it is gone, and the message path drops the call.
 */
#include "nuvel/ipc/protocol.h"

#include "nuvel/app/app_manager.h"
#include "nuvel/fill.h"
#include "nuvel/ipc/dispatch.h"
#include "nuvel/ipc/request_parser.h"
#include "nuvel/ipc/script_templates.h"

namespace nuvel {

namespace {

using json = nlohmann::ordered_json;

std::vector<std::uint8_t> to_bytes(std::string_view text) { return {text.begin(), text.end()}; }

platform::SchemeResponse plain(std::uint16_t status, std::string_view text) {
  return {status, {{"Content-Type", "text/plain"}}, to_bytes(text)};
}

// Every answer of the scheme handler passes through here, so error and preflight replies carry the
// same cross-origin headers.
void send(const platform::SchemeResponder& respond, platform::SchemeResponse response) {
  response.headers.emplace_back("Access-Control-Allow-Origin", "*");
  response.headers.emplace_back("Access-Control-Expose-Headers", "Nuvel-Response");
  respond(std::move(response));
}

// The replace handler substitutes invalid UTF-8 instead of throwing, so such text in an error
// value still serializes.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Whether `text` holds exactly one JSON value; the reader's error otherwise.
std::optional<std::string> json_error(std::string_view text) {
  // The reader stops at a NUL byte as if the text ended there.
  if (text.find('\0') != std::string_view::npos) return std::string("invalid NUL byte in JSON text");
  if (json::accept(text)) return std::nullopt;
  // Parses again only to obtain the reader's message for text that accept() refused; if parsing
  // succeeds anyway, the generic message is used.
  try {
    auto parsed = json::parse(text);
    (void)parsed;
  } catch (const json::exception& e) {
    return std::string(e.what());
  }
  return std::string("invalid JSON");
}

}  // namespace

platform::SchemeResponse scheme_answer(InvokeResponse response) {
  platform::SchemeResponse out;
  // The status is 200 even for failed calls; the Nuvel-Response header tells the page whether the
  // body is a result or an error value.
  out.status = 200;
  if (auto* body = std::get_if<InvokeResponseBody>(&response.outcome)) {
    out.headers.emplace_back("Nuvel-Response", "ok");
    if (const auto* text = std::get_if<std::string>(body)) {
      out.headers.emplace_back("Content-Type", "application/json");
      out.body = to_bytes(*text);
    } else {
      out.headers.emplace_back("Content-Type", "application/octet-stream");
      out.body = std::move(std::get<std::vector<std::uint8_t>>(*body));
    }
  } else {
    out.headers.emplace_back("Nuvel-Response", "error");
    out.headers.emplace_back("Content-Type", "application/json");
    out.body = to_bytes(compact(std::get<InvokeError>(response.outcome).value));
  }
  return out;
}

std::string channel_answer_script(const InvokeResponse& response, CallbackFn callback, CallbackFn error) {
  // Starts with the error callback so a failed call goes there; only a successful body switches to
  // the success callback.
  CallbackFn id = error;
  std::string argument;
  if (const auto* body = std::get_if<InvokeResponseBody>(&response.outcome)) {
    id = callback;
    if (const auto* text = std::get_if<std::string>(body)) {
      argument = *text;
    } else {
      argument = bytes_as_json_array(std::get<std::vector<std::uint8_t>>(*body));
    }
  } else {
    argument = compact(std::get<InvokeError>(response.outcome).value);
  }

  // A body that is not exactly one JSON value, such as malformed text from a command, goes to the
  // error callback with the reader's message as a JSON string.
  if (auto problem = json_error(argument)) {
    return fill("window.__NUVEL_INTERNALS__.runCallback({}, {})", {std::to_string(error), compact(json(*problem))});
  }
  // Only object or array text longer than kMaxLiteralResult and shorter than 2^29 bytes takes
  // json_parse_call; long strings, numbers and everything else take json_as_script_value.
  if (argument.size() > kMaxLiteralResult && (argument.front() == '{' || argument.front() == '[') &&
      argument.size() < (std::size_t{1} << 29)) {
    argument = json_parse_call(argument);
  } else {
    // Always one JSON value, never raw script; an object literal would read
    // a "__proto__" key differently from the JSON text.
    argument = json_as_script_value(argument);
  }
  return fill("window.__NUVEL_INTERNALS__.runCallback({}, {})", {std::to_string(id), argument});
}

UriSchemeHandler make_ipc_scheme_handler() {
  return [](const AppHandle& app, const std::string& label, platform::SchemeRequest request,
            platform::SchemeResponder respond) {
    if (request.method == "OPTIONS") {
      return send(respond, {200, {{"Access-Control-Allow-Headers", "*"}}, {}});
    }
    if (request.method != "POST") return send(respond, plain(405, "only POST and OPTIONS are allowed"));

    std::optional<Webview> webview = app.get_webview(label);
    if (!webview) return send(respond, plain(500, "failed to acquire webview reference"));
    auto parsed = parse_scheme_request(std::move(request));
    if (!parsed.ok()) return send(respond, plain(500, parsed.error()));

    // The callback ids go unused because the scheme response itself carries the result. respond is
    // captured by value, so the answer may come later from another thread.
    dispatch(*webview, std::move(*parsed),
             [respond](const Webview&, const std::string&, InvokeResponse response, CallbackFn, CallbackFn) {
               send(respond, scheme_answer(std::move(response)));
             });
  };
}

std::function<void(platform::IpcMessage)> make_ipc_message_handler(const AppHandle& app, const std::string& label) {
  return [app, label](platform::IpcMessage message) {
    std::optional<Webview> webview = app.get_webview(label);
    if (!webview) return;
    auto url = Url::parse(message.url);
    if (!url.ok()) return;  // no origin to judge the call by
    auto parsed = parse_channel_message(message.body, *url);
    // A malformed message gets no answer; its error is logged to the page console as a JSON string
    // literal.
    if (!parsed.ok()) {
      (void)webview->eval(fill("console.error({})", {compact(json(parsed.error()))}));
      return;
    }
    // The answer reaches the page by evaluating the runCallback script in the calling web view;
    // the status eval returns is discarded.
    dispatch(*webview, std::move(*parsed),
             [](const Webview& view, const std::string&, InvokeResponse response, CallbackFn callback,
                CallbackFn error) { (void)view.eval(channel_answer_script(response, callback, error)); });
  };
}

}  // namespace nuvel
