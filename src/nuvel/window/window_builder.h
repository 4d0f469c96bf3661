// Creation of a window and its web view from a WindowConfig.
//
// WindowBuilder and WebviewBuilder turn a configuration into native
// attributes; with_webview() validates labels, prepares the web view (page
// address, initialization scripts, custom schemes, handlers), creates the
// native objects on the main thread and registers the handles. Registration
// happens only after native creation succeeded: a failure leaves the
// registries unchanged. Builders may be prepared on any thread; the native
// work is posted to the main thread when needed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nuvel/app/app_handle.h"
#include "nuvel/app/config.h"
#include "nuvel/app/image.h"
#include "nuvel/app/plugin.h"
#include "nuvel/result.h"
#include "nuvel/runtime/platform.h"
#include "nuvel/window/initialization_script.h"
#include "nuvel/window/window.h"

namespace nuvel {

// Letters and digits (Unicode), "-", "/", ":" and "_"; the empty label is
// valid.
bool is_label_valid(std::string_view label);

// The origin the "nuvel" scheme's answers allow: "scheme://host[:port]", or
// "null" for a data URL.
std::string window_origin(const Url& page_url);

// Resolves where a web view's page comes from against the configured
// front-end location ("nuvel://localhost" when that is not a URL).
Result<Url> resolve_page_url(const Config& config, const WebviewUrl& url);

class WebviewBuilder {
 public:
  static Result<WebviewBuilder> from_config(const WindowConfig& config);

  const std::string& label() const { return label_; }
  const WindowConfig& config() const { return config_; }
  // The web view's own initialization scripts (none from a configuration).
  std::vector<InitializationScript>& initialization_scripts() { return scripts_; }

 private:
  std::string label_;
  WindowConfig config_;
  std::vector<InitializationScript> scripts_;
};

// A web view that is described but not created yet.
struct PendingWebview {
  std::string label;
  WindowConfig config;
  std::string url;
  std::string window_origin;
  std::vector<InitializationScript> scripts;
  std::vector<std::pair<std::string, UriSchemeHandler>> schemes;
};

class WindowBuilder {
 public:
  static Result<WindowBuilder> from_config(const AppHandle& app, const WindowConfig& config);

  const std::string& label() const { return label_; }
  const platform::WindowAttributes& attributes() const { return attributes_; }

  Result<std::pair<Window, Webview>> with_webview(WebviewBuilder webview);

 private:
  WindowBuilder(AppHandle app, std::string label) : app_(std::move(app)), label_(std::move(label)) {}

  AppHandle app_;
  std::string label_;
  platform::WindowAttributes attributes_;
  std::optional<RuntimeWindowId> parent_;
  std::optional<Image> icon_;
};

// The preparation steps, exposed for the window-creation command.
Result<PendingWebview> prepare_webview(const AppHandle& app, WebviewBuilder webview, const std::string& window_label);
Status prepare_window(const AppHandle& app, const std::string& label, std::optional<Image>& icon);
Window attach_window(const AppHandle& app, const std::string& label, RuntimeWindowId id);
Webview attach_webview(const AppHandle& app, const std::string& label, const std::string& window_label,
                       RuntimeWindowId window_id, RuntimeWebviewId id);

}  // namespace nuvel
