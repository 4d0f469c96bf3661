// Plugins: the interface every built-in command module implements, the one
// implementation NuvelPlugin, and the ordered PluginStore.
//
// The store is guarded by the AppManager's plugin lock, which is held while
// modules are initialized, while a call is routed to its module and while
// plugins are asked about navigation and page loads: a plugin hook must not
// register plugins or create web views.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "nuvel/result.h"
#include "nuvel/runtime/platform.h"
#include "nuvel/runtime/run_event.h"
#include "nuvel/window/initialization_script.h"

namespace nuvel {

class AppHandle;
class Window;
class Webview;
class Url;
struct Invoke;

// A page-load report handed to plugins.
struct PageLoadPayload {
  std::string url;
  platform::PageLoadEvent event = platform::PageLoadEvent::Started;
};

// A custom URI scheme handler: gets the calling web view's label, the request
// and a responder that may be used later and from any thread.
using UriSchemeHandler =
    std::function<void(const AppHandle&, const std::string& webview_label, platform::SchemeRequest,
                       platform::SchemeResponder)>;

class Plugin {
 public:
  virtual ~Plugin() = default;

  virtual std::string name() const = 0;
  virtual Status initialize(const AppHandle& app, const nlohmann::ordered_json& config) = 0;
  virtual std::optional<std::string> initialization_script() const { return std::nullopt; }
  virtual std::optional<InitializationScript> initialization_script_2() const {
    if (auto script = initialization_script()) return InitializationScript{*script, true};
    return std::nullopt;
  }
  virtual void window_created(const Window&) {}
  virtual void webview_created(const Webview&) {}
  // Whether the web view may navigate to `url`.
  virtual bool on_navigation(const Webview&, const std::string& /*url*/) { return true; }
  virtual void on_page_load(const Webview&, const PageLoadPayload&) {}
  virtual void on_event(const AppHandle&, const RunEvent&) {}
  // A command call addressed to this plugin; true when it recognised the
  // command (and so took charge of answering it).
  virtual bool extend_api(Invoke&) { return false; }
};

// What a plugin's setup hook sees of itself.
struct PluginApi {
  const AppHandle& app;
  std::string name;
  const nlohmann::ordered_json& config;
};

class NuvelPlugin final : public Plugin {
 public:
  using SetupHook = std::function<Status(const AppHandle&, const PluginApi&)>;
  using InvokeHandler = std::function<bool(Invoke&)>;
  using NavigationHook = std::function<bool(const Webview&, const std::string&)>;
  using PageLoadHook = std::function<void(const Webview&, const PageLoadPayload&)>;
  using EventHook = std::function<void(const AppHandle&, const RunEvent&)>;
  using WindowHook = std::function<void(const Window&)>;
  using WebviewHook = std::function<void(const Webview&)>;

  class Builder {
   public:
    explicit Builder(std::string name);
    Builder& setup(SetupHook hook);
    Builder& invoke_handler(InvokeHandler handler);
    Builder& js_init_script(std::string script, bool main_frame_only = true);
    Builder& register_uri_scheme_protocol(std::string scheme, UriSchemeHandler handler);
    Builder& on_navigation(NavigationHook hook);
    Builder& on_page_load(PageLoadHook hook);
    Builder& on_event(EventHook hook);
    Builder& on_window_ready(WindowHook hook);
    Builder& on_webview_ready(WebviewHook hook);
    std::unique_ptr<NuvelPlugin> build();

   private:
    std::unique_ptr<NuvelPlugin> plugin_;
  };

  ~NuvelPlugin() override;

  std::string name() const override { return name_; }
  Status initialize(const AppHandle& app, const nlohmann::ordered_json& config) override;
  std::optional<InitializationScript> initialization_script_2() const override { return js_init_script_; }
  void window_created(const Window& window) override;
  void webview_created(const Webview& webview) override;
  bool on_navigation(const Webview& webview, const std::string& url) override;
  void on_page_load(const Webview& webview, const PageLoadPayload& payload) override;
  void on_event(const AppHandle& app, const RunEvent& event) override;
  bool extend_api(Invoke& invoke) override;

  // The handle stored by the last initialization; null before it.
  const AppHandle* app() const { return app_.get(); }

 private:
  explicit NuvelPlugin(std::string name);

  std::string name_;
  std::unique_ptr<AppHandle> app_;
  std::optional<SetupHook> setup_;  // taken on first initialization
  InvokeHandler invoke_handler_;
  std::map<std::string, UriSchemeHandler> uri_scheme_protocols_;
  std::optional<InitializationScript> js_init_script_;
  NavigationHook on_navigation_;
  PageLoadHook on_page_load_;
  EventHook on_event_;
  WindowHook on_window_ready_;
  WebviewHook on_webview_ready_;
};

using PluginStore = std::vector<std::shared_ptr<Plugin>>;

// Initializes one plugin with its entry of the configuration's plugin section
// (JSON null when it has none); failures become "failed to initialize plugin
// `{name}`: {message}".
Status initialize_plugin(Plugin& plugin, const AppHandle& app);

}  // namespace nuvel
