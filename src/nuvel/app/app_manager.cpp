/*
 * Registry lookups that copy handles out under each lock, CSP settings taken from the
 * configuration for asset serving, and the teardown that empties every registry.
 */
#include "nuvel/app/app_manager.h"

namespace nuvel {

std::optional<Window> AppManager::get_window(const std::string& label) {
  auto windows = window.windows.lock();
  auto it = windows->find(label);
  if (it == windows->end()) return std::nullopt;
  // The handle is returned by copy, so the lock is released before the caller uses it.
  return it->second;
}

std::optional<Webview> AppManager::get_webview(const std::string& label) {
  auto webviews = webview.webviews.lock();
  auto it = webviews->find(label);
  if (it == webviews->end()) return std::nullopt;
  return it->second;
}

std::map<std::string, Window> AppManager::windows() { return window.windows.snapshot(); }
std::map<std::string, Webview> AppManager::webviews() { return webview.webviews.snapshot(); }

void AppManager::on_webview_close(const std::string& label) { webview.webviews.lock()->erase(label); }

Result<Asset> AppManager::get_asset(std::string_view path) const {
  AssetCspSettings csp;
  if (config.app.security.csp) csp.policy = config.app.security.csp->to_string();
  const auto& disabled = config.app.security.disabled_csp_modification.value;
  // The setting is either one bool that covers all directives or a list of directive names to
  // leave untouched.
  if (const bool* all = std::get_if<bool>(&disabled)) {
    csp.modification_disabled = *all;
  } else {
    csp.modification_disabled_for = std::get<std::vector<std::string>>(disabled);
  }
  return nuvel::get_asset(*assets, path, csp);
}

void AppManager::release() {
  PluginStore plugins_out;
  std::map<std::string, Window> windows_out;
  std::map<std::string, Webview> webviews_out;
  {
    auto p = plugins.lock();
    // Each registry is swapped out under its own lock. The handles are destroyed when these locals
    // go out of scope, after every lock is released.
    plugins_out.swap(*p);
  }
  {
    auto w = window.windows.lock();
    windows_out.swap(*w);
  }
  {
    auto w = webview.webviews.lock();
    webviews_out.swap(*w);
  }
  resources.lock()->clear();
  // The handles die here, outside the locks.
}

}  // namespace nuvel
