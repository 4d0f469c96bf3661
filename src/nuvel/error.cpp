/*
 * Constructs Error values and their texts. The runtime message templates and both name tables are
 * arrays indexed by the enum's integer value, so their entries must stay in enum declaration
 * order. Each named constructor renders its message with fill and keeps the carried field(s) as
 * detail. of() takes a fixed text for kinds that carry nothing, and describe() builds the
 * diagnostic form from the name tables and the detail.
 */
#include "nuvel/error.h"

#include <array>
#include <string>

#include "nuvel/fill.h"

namespace nuvel {
namespace {

// Indexed by RuntimeErrorKind; Error::runtime substitutes the detail into the matching entry.
constexpr std::string_view kRuntimeMessages[] = {
    "failed to create webview: {}",
    "failed to create window",
    "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.",
    "failed to send message to the webview",
    "failed to receive message from webview",
    "JSON error: {}",
    "invalid icon: {}",
    "failed to get monitor",
    "failed to get cursor position",
    "Invalid header name: {}",
    "Invalid header value: {}",
    "Invalid status code: {}",
    "Invalid method: {}",
    "the event loop has been closed",
    "Invalid proxy url",
    "window not found",
    "failed to remove data store",
    "Could not find the webview runtime, make sure it is installed",
};

// Used by describe() for the nested kind, in the same order as kRuntimeMessages.
constexpr std::string_view kRuntimeNames[] = {
    "CreateWebview",       "CreateWindow",           "InvalidWindowLabel",
    "FailedToSendMessage", "FailedToReceiveMessage", "Json",
    "InvalidIcon",         "FailedToGetMonitor",     "FailedToGetCursorPosition",
    "InvalidHeaderName",   "InvalidHeaderValue",     "InvalidStatusCode",
    "InvalidMethod",       "EventLoopClosed",        "InvalidProxyUrl",
    "WindowNotFound",      "FailedToRemoveDataStore", "WebviewRuntimeNotInstalled",
};

// One name per ErrorKind in declaration order; a kind added to the enum needs its name here at the
// same position.
constexpr std::string_view kNames[] = {
    "Runtime",
    "WindowLabelAlreadyExists",
    "WebviewLabelAlreadyExists",
    "CannotReparentWebviewWindow",
    "AssetNotFound",
    "Json",
    "Io",
    "InvalidIcon",
    "InvalidArgs",
    "Setup",
    "PluginInitialization",
    "InvalidUrl",
    "JoinError",
    "InvalidWebviewUrl",
    "GlobPattern",
    "InvalidWindowHandle",
    "FailedToReceiveMessage",
    "Menu",
    "BadMenuIcon",
    "NoParent",
    "NoExtension",
    "NoBasename",
    "CurrentDir",
    "UnknownPath",
    "WindowNotFound",
    "BadResourceId",
    "Wrapped",
    "WebviewNotFound",
    "UnstableFeatureNotSupported",
    "CannotDeserializeScope",
    "RawHandleError",
    "Csprng",
    "InvokeKey",
    "IllegalEventName",
    "OneShotReceive",
};

// Messages of the kinds that carry nothing.
std::string_view fixed_message(ErrorKind kind) {
  // Kinds not listed get an empty text, so of() on such a kind makes an error with an empty
  // message.
  switch (kind) {
    case ErrorKind::CannotReparentWebviewWindow: return "cannot reparent when using a WebviewWindow";
    case ErrorKind::InvalidWindowHandle: return "Unexpected `raw_window_handle` for the current platform";
    case ErrorKind::FailedToReceiveMessage: return "failed to receive message";
    case ErrorKind::NoParent: return "path does not have a parent";
    case ErrorKind::NoExtension: return "path does not have an extension";
    case ErrorKind::NoBasename: return "path does not have a basename";
    case ErrorKind::UnknownPath: return "unknown path";
    case ErrorKind::WindowNotFound: return "window not found";
    case ErrorKind::WebviewNotFound: return "webview not found";
    case ErrorKind::UnstableFeatureNotSupported:
      return "this feature requires the framework's `unstable` build option to be enabled";
    case ErrorKind::RawHandleError: return "the underlying handle is not available";
    case ErrorKind::InvokeKey: return "bad __NUVEL_INVOKE_KEY__ value received in ipc message";
    case ErrorKind::OneShotReceive: return "channel closed";
    default: return "";
  }
}

}  // namespace

std::string_view to_string(ErrorKind kind) { return kNames[static_cast<std::size_t>(kind)]; }
std::string_view to_string(RuntimeErrorKind kind) { return kRuntimeNames[static_cast<std::size_t>(kind)]; }

Error Error::runtime(RuntimeErrorKind kind, std::string_view detail) {
  // E.g. runtime(CreateWebview, "x") gives "runtime error: failed to create webview: x" with
  // detail "x".
  std::string inner = fill(kRuntimeMessages[static_cast<std::size_t>(kind)], {detail});
  Error e(ErrorKind::Runtime, fill("runtime error: {}", {inner}), std::string(detail));
  // Set only here; other kinds keep the CreateWebview default, which is why runtime_kind() means
  // nothing for them.
  e.runtime_kind_ = kind;
  return e;
}

Error Error::window_label_already_exists(std::string_view label) {
  return {ErrorKind::WindowLabelAlreadyExists, fill("a window with label `{}` already exists", {label}),
          std::string(label)};
}
Error Error::webview_label_already_exists(std::string_view label) {
  return {ErrorKind::WebviewLabelAlreadyExists, fill("a webview with label `{}` already exists", {label}),
          std::string(label)};
}
Error Error::asset_not_found(std::string_view path) {
  return {ErrorKind::AssetNotFound, fill("asset not found: {}", {path}), std::string(path)};
}
Error Error::json(std::string_view e) { return {ErrorKind::Json, fill("JSON error: {}", {e}), std::string(e)}; }
// The description serves as both message and detail, with no prefix; join below does the same.
Error Error::io(std::string_view d) { return {ErrorKind::Io, std::string(d), std::string(d)}; }
// The message names the key before the command, but the detail keeps argument order: ("open",
// "path", "missing") gives "invalid args `path` for command `open`: missing" with detail "open,
// path, missing".
Error Error::invalid_args(std::string_view command, std::string_view key, std::string_view error) {
  return {ErrorKind::InvalidArgs, fill("invalid args `{}` for command `{}`: {}", {key, command, error}),
          fill("{}, {}, {}", {command, key, error})};
}
Error Error::setup(std::string_view e) {
  return {ErrorKind::Setup, fill("error encountered during setup hook: {}", {e}), std::string(e)};
}
// The detail joins plugin and message with ", " for describe().
Error Error::plugin_initialization(std::string_view plugin, std::string_view message) {
  return {ErrorKind::PluginInitialization, fill("failed to initialize plugin `{}`: {}", {plugin, message}),
          fill("{}, {}", {plugin, message})};
}
Error Error::invalid_url(std::string_view e) {
  return {ErrorKind::InvalidUrl, fill("invalid url: {}", {e}), std::string(e)};
}
Error Error::join(std::string_view d) { return {ErrorKind::JoinError, std::string(d), std::string(d)}; }
Error Error::invalid_webview_url(std::string_view t) {
  return {ErrorKind::InvalidWebviewUrl, fill("invalid window url: {}", {t}), std::string(t)};
}
Error Error::glob_pattern(std::string_view e) {
  return {ErrorKind::GlobPattern, fill("invalid glob pattern: {}", {e}), std::string(e)};
}
Error Error::window_not_found() { return of(ErrorKind::WindowNotFound); }
Error Error::webview_not_found() { return of(ErrorKind::WebviewNotFound); }
Error Error::bad_resource_id(std::uint32_t id) {
  // The id is formatted once for both message and detail: 7 gives "The resource id 7 is invalid.".
  std::string n = std::to_string(id);
  return {ErrorKind::BadResourceId, fill("The resource id {} is invalid.", {n}), n};
}
Error Error::csprng(std::string_view e) {
  return {ErrorKind::Csprng, fill("unable to generate random bytes from the operating system: {}", {e}),
          std::string(e)};
}
Error Error::invoke_key() { return of(ErrorKind::InvokeKey); }
Error Error::illegal_event_name(std::string_view name) {
  // The name is shown as a quoted string with escapes, which the event bus
  // renders (JSON encoding) before calling here.
  return {ErrorKind::IllegalEventName,
          fill("only alphanumeric, '-', '/', ':', '_' permitted for event names: {}", {name}), std::string(name)};
}
Error Error::menu(std::string_view e) { return {ErrorKind::Menu, fill("menu error: {}", {e}), std::string(e)}; }
Error Error::wrapped(std::string_view d) { return {ErrorKind::Wrapped, std::string(d), std::string(d)}; }
// No detail is stored, so describe() prints the bare kind name, e.g. "WindowNotFound".
Error Error::of(ErrorKind kind) { return {kind, std::string(fixed_message(kind))}; }

// Runtime errors nest their runtime kind: runtime(WindowNotFound) gives "Runtime(WindowNotFound)"
// and runtime(CreateWebview, "x") gives "Runtime(CreateWebview(x))"; asset_not_found("a.png")
// gives "AssetNotFound(a.png)".
std::string Error::describe() const {
  std::string out(to_string(kind_));
  if (kind_ == ErrorKind::Runtime) {
    out += "(";
    out += to_string(runtime_kind_);
    if (!detail_.empty()) out += "(" + detail_ + ")";
    out += ")";
  } else if (!detail_.empty()) {
    out += "(" + detail_ + ")";
  }
  return out;
}

}  // namespace nuvel
