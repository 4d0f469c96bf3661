// The framework's error kinds and their messages.
//
// An Error is a plain value: its kind, the fields the kind carries, and the
// message the page receives (as a JSON string) when a call fails with it.
// `describe()` gives the diagnostic form (kind and fields) used by the fatal
// start-up message. Errors are freely copyable and thread-agnostic.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nuvel {

// Kinds nested in ErrorKind::Runtime ("runtime error: {}").
enum class RuntimeErrorKind {
  CreateWebview,
  CreateWindow,
  InvalidWindowLabel,
  FailedToSendMessage,
  FailedToReceiveMessage,
  Json,
  InvalidIcon,
  FailedToGetMonitor,
  FailedToGetCursorPosition,
  InvalidHeaderName,
  InvalidHeaderValue,
  InvalidStatusCode,
  InvalidMethod,
  EventLoopClosed,
  InvalidProxyUrl,
  WindowNotFound,
  FailedToRemoveDataStore,
  WebviewRuntimeNotInstalled,
};

enum class ErrorKind {
  Runtime,
  WindowLabelAlreadyExists,
  WebviewLabelAlreadyExists,
  CannotReparentWebviewWindow,
  AssetNotFound,
  Json,
  Io,
  InvalidIcon,
  InvalidArgs,
  Setup,
  PluginInitialization,
  InvalidUrl,
  JoinError,
  InvalidWebviewUrl,
  GlobPattern,
  InvalidWindowHandle,
  FailedToReceiveMessage,
  Menu,
  BadMenuIcon,
  NoParent,
  NoExtension,
  NoBasename,
  CurrentDir,
  UnknownPath,
  WindowNotFound,
  BadResourceId,
  Wrapped,
  WebviewNotFound,
  UnstableFeatureNotSupported,
  CannotDeserializeScope,
  RawHandleError,
  Csprng,
  InvokeKey,
  IllegalEventName,
  OneShotReceive,
};

class Error {
 public:
  // Errors that carry only a text (or nothing): the message is rendered from
  // the kind's template. Use the named constructors below for the others.
  static Error runtime(RuntimeErrorKind kind, std::string_view detail = {});
  static Error window_label_already_exists(std::string_view label);
  static Error webview_label_already_exists(std::string_view label);
  static Error asset_not_found(std::string_view path);
  static Error json(std::string_view reader_error);
  static Error io(std::string_view description);
  static Error invalid_args(std::string_view command, std::string_view key, std::string_view error);
  static Error setup(std::string_view error);
  static Error plugin_initialization(std::string_view plugin, std::string_view message);
  static Error invalid_url(std::string_view error);
  static Error join(std::string_view description);
  static Error invalid_webview_url(std::string_view text);
  static Error glob_pattern(std::string_view error);
  static Error window_not_found();
  static Error webview_not_found();
  static Error bad_resource_id(std::uint32_t id);
  static Error csprng(std::string_view error);
  static Error invoke_key();
  static Error illegal_event_name(std::string_view name);
  static Error menu(std::string_view error);
  // Any other error, whose own description is the message.
  static Error wrapped(std::string_view description);
  // A kind whose message is fixed ("path does not have a parent", ...).
  static Error of(ErrorKind kind);

  ErrorKind kind() const { return kind_; }
  // Only meaningful when kind() == ErrorKind::Runtime.
  RuntimeErrorKind runtime_kind() const { return runtime_kind_; }
  // The message a page or a user sees.
  const std::string& message() const { return message_; }
  // Diagnostic form: the kind's name and its fields.
  std::string describe() const;
  // The field the error carries as text (a reader's or parser's own message
  // for Json and InvalidUrl), for re-wrapping it into another kind.
  const std::string& detail() const { return detail_; }

  bool operator==(const Error& other) const = default;

 private:
  Error(ErrorKind kind, std::string message, std::string detail = {})
      : kind_(kind), message_(std::move(message)), detail_(std::move(detail)) {}

  ErrorKind kind_;
  RuntimeErrorKind runtime_kind_ = RuntimeErrorKind::CreateWebview;
  std::string message_;
  std::string detail_;  // the carried field(s), for describe()
};

std::string_view to_string(ErrorKind kind);
std::string_view to_string(RuntimeErrorKind kind);

}  // namespace nuvel
