// AppManager: the central registry, shared by every AppHandle, Window and
// Webview.
//
// It owns the window and web view registries, the plugin store, managed
// state, the configuration, the packaged resources and the runtime
// authority. Each registry has its own lock; locks are held only for map
// operations (handles are copied out before use), never while calling out to
// plugins or listeners, except the plugin store lock, which routing holds
// while a module decides. Lock order: plugin store, then authority, then a
// registry. Any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nuvel/acl/call_origin.h"
#include "nuvel/acl/runtime_authority.h"
#include "nuvel/app/app_handle.h"
#include "nuvel/app/assets.h"
#include "nuvel/app/asset_lookup.h"
#include "nuvel/app/config.h"
#include "nuvel/app/context.h"
#include "nuvel/app/image.h"
#include "nuvel/app/package_info.h"
#include "nuvel/app/plugin.h"
#include "nuvel/app/resource_table.h"
#include "nuvel/app/state_manager.h"
#include "nuvel/event/listeners.h"
#include "nuvel/guarded.h"
#include "nuvel/window/window.h"

namespace nuvel {

using WindowEventListener = std::function<void(const Window&, const WindowEvent&)>;
using WebviewEventListener = std::function<void(const Webview&, const WebviewEvent&)>;
// The application's own command handler: true when it handled the call.
using InvokeHandler = std::function<bool(Invoke&)>;
using PageLoadHook = std::function<void(const Webview&, const PageLoadPayload&)>;

struct WindowManager {
  Guarded<std::map<std::string, Window>> windows{"poisoned window manager"};
  std::optional<Image> default_icon;
  std::shared_ptr<std::vector<WindowEventListener>> event_listeners =
      std::make_shared<std::vector<WindowEventListener>>();
};

struct WebviewManager {
  Guarded<std::map<std::string, Webview>> webviews{"poisoned webview manager"};
  InvokeHandler invoke_handler;
  PageLoadHook on_page_load;
  Guarded<std::map<std::string, UriSchemeHandler>> uri_scheme_protocols{"poisoned webview manager"};
  std::shared_ptr<std::vector<WebviewEventListener>> event_listeners =
      std::make_shared<std::vector<WebviewEventListener>>();
  std::string invoke_initialization_script;
  std::string invoke_key;
};

class AppManager {
 public:
  Guarded<RuntimeAuthority> runtime_authority{"poisoned runtime authority"};
  // Which page URLs count as the application's own; fixed at build.
  acl::LocalOrigins local_origins{Url(), Url()};
  WindowManager window;
  WebviewManager webview;
  Guarded<PluginStore> plugins{"poisoned plugin store"};
  std::shared_ptr<Listeners> listeners = std::make_shared<Listeners>();
  std::shared_ptr<StateManager> state = std::make_shared<StateManager>();
  Config config;
  std::shared_ptr<Assets> assets;
  std::optional<std::vector<std::uint8_t>> app_icon;
  PackageInfo package_info;
  Pattern pattern = Pattern::Brownfield;
  std::optional<std::vector<std::string>> plugin_global_api_scripts;
  Guarded<ResourceTable> resources{"poisoned resource table"};
  std::string invoke_key;

  std::optional<Window> get_window(const std::string& label);
  std::optional<Webview> get_webview(const std::string& label);
  std::map<std::string, Window> windows();
  std::map<std::string, Webview> webviews();
  void on_webview_close(const std::string& label);
  Result<Asset> get_asset(std::string_view path) const;

  // Drops what refers back to the manager (plugins keep handles, registries
  // keep handles): called when the application goes away.
  void release();
};

}  // namespace nuvel


namespace nuvel {

template <class T>
bool AppHandle::manage(T value) const {
  return manager_->state->set<T>(std::move(value));
}

template <class T>
std::shared_ptr<T> AppHandle::try_state() const {
  return manager_->state->try_get<T>();
}

}  // namespace nuvel
