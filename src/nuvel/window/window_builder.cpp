/*
 * Turns a WindowConfig into native window and web view attributes and creates both. with_webview
 * validates the labels and runs prepare_webview (page URL, script list, scheme handlers, data
 * directory) and prepare_window (label clash, default icon). It then converts the pending web view
 * into native attributes whose handlers call back through the AppHandle, and creates the window
 * and web view in one main-thread task. Only after that succeeds are the handles registered,
 * creation announced and plugins told, window first.
 */
#include "nuvel/window/window_builder.h"

#include <glib.h>

#include <filesystem>
#include <system_error>

#include "nuvel/app/app_manager.h"
#include "nuvel/fill.h"
#include "nuvel/identifier.h"
#include "nuvel/ipc/protocol.h"
#include "nuvel/runtime/task_runtime.h"
#include "nuvel/window/initialization_scripts.h"
#include "nuvel/window/window_events.h"

namespace nuvel {

namespace {

constexpr std::string_view kDefaultBase = "nuvel://localhost";

platform::WindowAttributes window_attributes(const WindowConfig& c) {
  platform::WindowAttributes a;
  a.title = c.title;
  a.inner_size = {c.width, c.height};
  // One configured minimum side is enough to set the limit, and the other side becomes 0:
  // min_width 400 alone gives a minimum of 400 by 0.
  if (c.min_width || c.min_height)
    a.min_inner_size = platform::LogicalSize{c.min_width.value_or(0), c.min_height.value_or(0)};
  // An unset maximum side becomes 1e9, which leaves that side effectively unbounded: max_height
  // 800 alone gives 1e9 by 800.
  if (c.max_width || c.max_height)
    a.max_inner_size = platform::LogicalSize{c.max_width.value_or(1e9), c.max_height.value_or(1e9)};
  if (c.x && c.y) a.position = platform::LogicalPosition{*c.x, *c.y};
  a.center = c.center;
  a.resizable = c.resizable;
  a.maximizable = c.maximizable;
  a.minimizable = c.minimizable;
  a.closable = c.closable;
  a.fullscreen = c.fullscreen;
  a.focused = c.focus;
  a.focusable = c.focusable;
  a.visible = c.visible;
  a.decorations = c.decorations;
  a.always_on_top = c.always_on_top;
  a.always_on_bottom = c.always_on_bottom;
  a.visible_on_all_workspaces = c.visible_on_all_workspaces;
  a.content_protected = c.content_protected;
  a.maximized = c.maximized;
  a.shadow = c.shadow;
  a.transparent = c.transparent;
  a.skip_taskbar = c.skip_taskbar;
  if (c.theme) a.theme = *c.theme == Theme::Dark ? platform::Theme::Dark : platform::Theme::Light;
  if (c.background_color) {
    const Color& k = *c.background_color;
    a.background_color = platform::Rgba{k.r, k.g, k.b, k.a};
  }
  return a;
}

// The "nuvel" scheme: packaged files, answered on a worker.
UriSchemeHandler application_scheme_handler(std::string origin) {
  return [origin = std::move(origin)](const AppHandle& app, const std::string&, platform::SchemeRequest request,
                                      platform::SchemeResponder respond) {
    std::shared_ptr<AppManager> manager = app.shared_manager();
    // The asset lookup and the reply run in a worker task. The manager is held by a shared_ptr, so
    // it stays alive while the task runs after this call returns.
    TaskRuntime::global().spawn([manager, origin, request = std::move(request), respond = std::move(respond)] {
      std::string uri = request.uri.substr(0, request.uri.find_first_of("?#"));
      std::string path;
      if (uri.starts_with(kDefaultBase) && uri.size() > kDefaultBase.size()) path = uri.substr(kDefaultBase.size());

      platform::SchemeResponse response;
      // Configured security headers go first and the allow-origin header bound to the page's
      // origin comes next, so successful and failed answers both carry them.
      if (const auto& extra = manager->config.app.security.headers)
        for (const auto& header : *extra) response.headers.push_back(header);
      response.headers.emplace_back("Access-Control-Allow-Origin", origin);

      Result<Asset> asset = manager->get_asset(path);
      if (asset.ok()) {
        response.status = 200;
        response.headers.emplace_back("Content-Type", asset->mime_type);
        if (asset->csp_header) response.headers.emplace_back("Content-Security-Policy", *asset->csp_header);
        response.body = std::move(asset->bytes);
      } else {
        // A failed lookup still gets an answer: a 500 whose plain-text body is the error message.
        response.status = 500;
        response.headers.emplace_back("Content-Type", "text/plain");
        const std::string& message = asset.error().message();
        response.body.assign(message.begin(), message.end());
      }
      respond(std::move(response));
    });
  };
}

Result<std::filesystem::path> resolve_data_directory(const std::filesystem::path& dir) {
  // An absolute path is kept as given. A relative path is rejected if any component is "..".
  // Otherwise it is placed under GLib's user data directory, so "myapp/web" becomes "<user data
  // dir>/myapp/web".
  if (dir.is_absolute()) return dir;
  for (const auto& part : dir)
    if (part == "..") return err(Error::wrapped("data directory must not contain parent-directory components"));
  return std::filesystem::path(g_get_user_data_dir()) / dir;
}

bool ask_navigation(const AppHandle& app, const std::string& label, const std::string& url) {
  std::optional<Webview> webview = app.get_webview(label);
  // A navigation for a web view that is not registered is allowed. Otherwise the first plugin that
  // returns false vetoes it, and later plugins are not asked.
  if (!webview) return true;
  auto plugins = app.manager().plugins.lock();
  for (auto& plugin : *plugins)
    if (!plugin->on_navigation(*webview, url)) return false;
  return true;
}

void report_page_load(const AppHandle& app, const std::string& label, platform::PageLoadEvent event,
                      const std::string& url) {
  std::optional<Webview> webview = app.get_webview(label);
  // Events for unregistered web views are dropped. The app's own page-load callback runs before
  // every plugin's callback.
  if (!webview) return;
  PageLoadPayload payload{url, event};
  if (app.manager().webview.on_page_load) app.manager().webview.on_page_load(*webview, payload);
  auto plugins = app.manager().plugins.lock();
  for (auto& plugin : *plugins) plugin->on_page_load(*webview, payload);
}

platform::WebviewAttributes native_attributes(const AppHandle& app, PendingWebview pending,
                                              const std::string& window_label) {
  const WindowConfig& c = pending.config;
  platform::WebviewAttributes a;
  a.label = pending.label;
  a.url = pending.url;
  a.user_agent = c.user_agent;
  for (auto& s : pending.scripts) a.scripts.push_back(platform::InitScript{std::move(s.script), s.for_main_frame_only});
  const std::string label = pending.label;
  // Each handler is wrapped because the native side passes only the request and the responder; the
  // wrapper adds the app and this web view's label.
  for (auto& [scheme, handler] : pending.schemes) {
    a.schemes.emplace_back(scheme, [app, label, handler = std::move(handler)](platform::SchemeRequest request,
                                                                              platform::SchemeResponder respond) {
      handler(app, label, std::move(request), std::move(respond));
    });
  }
  a.ipc_handler = make_ipc_message_handler(app, label);
  a.navigation_handler = [app, label](const std::string& url) { return ask_navigation(app, label, url); };
  a.page_load_handler = [app, label](platform::PageLoadEvent event, const std::string& url) {
    report_page_load(app, label, event, url);
  };
  if (c.drag_drop_enabled) {
    // Drops are the host's to report; the page never handles the files itself.
    a.drag_drop_handler = [app, window_label, label](const platform::DragDrop& drag) {
      route_drag_drop(app, window_label, label, drag);
      return true;
    };
  }
  a.data_directory = c.data_directory;
  if (c.proxy_url) a.proxy_url = c.proxy_url->str();
  if (c.background_color) {
    const Color& k = *c.background_color;
    a.background_color = platform::Rgba{k.r, k.g, k.b, k.a};
  }
  a.focus = c.focus;
  a.transparent = c.transparent;
  a.incognito = c.incognito;
  a.devtools = c.devtools.value_or(false);
  a.javascript_disabled = c.javascript_disabled;
  a.zoom_hotkeys_enabled = c.zoom_hotkeys_enabled;
  return a;
}

}  // namespace

bool is_label_valid(std::string_view label) { return is_identifier_text(label); }

std::string window_origin(const Url& page_url) {
  if (page_url.scheme() == "data") return "null";
  std::string origin = page_url.scheme() + "://" + page_url.host().value_or("");
  if (page_url.port()) origin += ":" + std::to_string(*page_url.port());
  return origin;
}

Result<Url> resolve_page_url(const Config& config, const WebviewUrl& url) {
  // External and custom-protocol addresses are used unchanged; only app paths are resolved against
  // a base.
  if (const auto* external = std::get_if<WebviewUrl::External>(&url.value)) return external->url;
  if (const auto* custom = std::get_if<WebviewUrl::CustomProtocol>(&url.value)) return custom->url;
  const auto& app_path = std::get<WebviewUrl::App>(url.value);
  std::optional<Url> base;
  if (config.build.frontend_dist)
    if (const auto* u = std::get_if<Url>(&config.build.frontend_dist->value)) base = *u;
  if (!base) {
    auto parsed = Url::parse(kDefaultBase);
    if (!parsed.ok()) return err(std::move(parsed).error());
    base = std::move(*parsed);
  }
  std::string path = app_path.path.string();
  if (path == "index.html") return *base;
  return base->join(path);
}

Result<WebviewBuilder> WebviewBuilder::from_config(const WindowConfig& config) {
  WebviewBuilder builder;
  builder.label_ = config.label;
  builder.config_ = config;
  // The data directory is resolved here, so a ".." component fails the builder before anything is
  // created.
  if (config.data_directory) {
    auto dir = resolve_data_directory(*config.data_directory);
    if (!dir.ok()) return err(std::move(dir).error());
    builder.config_.data_directory = std::move(*dir);
  }
  return builder;
}

Result<WindowBuilder> WindowBuilder::from_config(const AppHandle& app, const WindowConfig& config) {
  WindowBuilder builder(app, config.label);
  builder.attributes_ = window_attributes(config);
  if (config.parent) {
    std::optional<Window> parent = app.get_window(*config.parent);
    // A configured parent must already be registered. Its runtime id is kept here, and its native
    // handle is looked up later on the main thread.
    if (!parent) return err(Error::window_not_found());
    builder.parent_ = parent->id();
  }
  return builder;
}

Result<PendingWebview> prepare_webview(const AppHandle& app, WebviewBuilder webview, const std::string& window_label) {
  AppManager& manager = app.manager();
  // A duplicate web view label fails before any other work is done.
  if (manager.get_webview(webview.label())) return err(Error::webview_label_already_exists(webview.label()));

  auto page_url = resolve_page_url(manager.config, webview.config().url);
  if (!page_url.ok()) fatal(page_url.error().message());
  if (page_url->scheme() == "data")
    return err(Error::invalid_webview_url("data URLs are not supported without the `webview-data-url` feature."));

  PendingWebview pending;
  pending.label = webview.label();
  pending.config = webview.config();
  pending.url = page_url->str();

  // Plugin scripts are gathered while the plugin lock is held and are appended after the four
  // built-in scripts.
  std::vector<InitializationScript> plugin_scripts;
  {
    auto plugins = manager.plugins.lock();
    for (auto& plugin : *plugins)
      if (auto script = plugin->initialization_script_2()) plugin_scripts.push_back(std::move(*script));
  }

  InitializationScriptInputs inputs;
  inputs.invoke_script = manager.webview.invoke_initialization_script;
  inputs.window_label = window_label;
  inputs.webview_label = webview.label();
  inputs.use_https_scheme = webview.config().use_https_scheme;
  inputs.freeze_prototype = manager.config.app.security.freeze_prototype;
  pending.scripts = build_initialization_scripts(inputs);
  // The final order is built-in scripts, plugin scripts, plugin global API scripts, the web view's
  // own scripts and, last, the zoom script.
  for (auto& s : plugin_scripts) pending.scripts.push_back(std::move(s));
  if (manager.plugin_global_api_scripts)
    for (const auto& s : *manager.plugin_global_api_scripts) pending.scripts.push_back({s, true});
  for (auto& s : webview.initialization_scripts()) pending.scripts.push_back(std::move(s));

  bool has_nuvel = false;
  bool has_ipc = false;
  // Registered protocols are copied from a snapshot. The built-in "nuvel" handler (bound to the
  // page's origin) and the built-in "ipc" handler are added only when no registered handler
  // already claims that name.
  for (auto& [scheme, handler] : manager.webview.uri_scheme_protocols.snapshot()) {
    has_nuvel |= scheme == "nuvel";
    has_ipc |= scheme == "ipc";
    pending.schemes.emplace_back(scheme, handler);
  }
  pending.window_origin = window_origin(*page_url);
  if (!has_nuvel) pending.schemes.emplace_back("nuvel", application_scheme_handler(pending.window_origin));
  if (!has_ipc) pending.schemes.emplace_back("ipc", make_ipc_scheme_handler());

  if (const auto& dir = pending.config.data_directory) {
    std::error_code ec;
    // A missing data directory is created together with its parents; an existing one is left
    // alone.
    if (!std::filesystem::exists(*dir, ec)) {
      std::filesystem::create_directories(*dir, ec);
      if (ec) return err(Error::io(ec.message()));
    }
  }
  if (pending.config.zoom_hotkeys_enabled) pending.scripts.push_back({zoom_hotkeys_script(), true});
  return pending;
}

Status prepare_window(const AppHandle& app, const std::string& label, std::optional<Image>& icon) {
  AppManager& manager = app.manager();
  if (manager.get_window(label)) return err(Error::window_label_already_exists(label));
  // Only a missing icon is replaced by the app's default; an icon that was given is kept.
  if (!icon) icon = manager.window.default_icon;
  return {};
}

Window attach_window(const AppHandle& app, const std::string& label, RuntimeWindowId id) {
  Window window(app, label, id);
  // The store is the main thread's; from a worker this waits for it.
  (void)app.runtime().run_on_main([&] {
    app.runtime().runtime().add_window_event_listener(
        id, [window](const WindowEvent& event) { handle_window_event(window, event); });
  });
  app.manager().window.windows.lock()->insert_or_assign(label, window);
  return window;
}

Webview attach_webview(const AppHandle& app, const std::string& label, const std::string& window_label,
                       RuntimeWindowId window_id, RuntimeWebviewId id) {
  Webview webview(app, label, window_label, window_id, id);
  // Registration is what connects the web view's drag handler (installed
  // with its native attributes) to handle_webview_event: reports find the
  // handle here.
  app.manager().webview.webviews.lock()->insert_or_assign(label, webview);
  return webview;
}

Result<std::pair<Window, Webview>> WindowBuilder::with_webview(WebviewBuilder webview) {
  // Both labels must pass is_label_valid. Either failure returns InvalidWindowLabel before
  // anything is created or registered.
  if (!is_label_valid(webview.label())) return err(Error::runtime(RuntimeErrorKind::InvalidWindowLabel));
  auto pending = prepare_webview(app_, std::move(webview), label_);
  if (!pending.ok()) return err(std::move(pending).error());
  if (!is_label_valid(label_)) return err(Error::runtime(RuntimeErrorKind::InvalidWindowLabel));
  NUVEL_TRY(prepare_window(app_, label_, icon_));

  std::string webview_label = pending->label;
  platform::WebviewAttributes webview_attributes = native_attributes(app_, std::move(*pending), label_);
  platform::WindowAttributes window_attributes = attributes_;
  if (icon_) window_attributes.icon = platform::IconView{icon_->rgba(), icon_->width(), icon_->height()};
  if (parent_) {
    // The runtime keys parents by its own ids; the backend wants its own.
    window_attributes.parent.reset();
  }

  const NativeRuntimeHandle& runtime = app_.runtime();
  auto created = runtime.run_on_main(
      [&]() -> Result<std::pair<RuntimeWindowId, RuntimeWebviewId>> {
        NativeRuntime& rt = runtime.runtime();
        // The parent's native id is read on the main thread, where the store lives. If the parent
        // is gone by then, the window is created without one.
        if (parent_)
          if (auto* parent = rt.native_window(*parent_)) window_attributes.parent = parent->id();
        auto window_id = rt.create_window(label_, window_attributes);
        if (!window_id.ok()) return err(std::move(window_id).error());
        auto webview_id = rt.create_webview(*window_id, webview_label, std::move(webview_attributes));
        // When the web view cannot be created, the new window is passed to on_window_close, so
        // this failure leaves no native window behind.
        if (!webview_id.ok()) {
          rt.on_window_close(*window_id);
          return err(std::move(webview_id).error());
        }
        return std::pair{*window_id, *webview_id};
      });
  // There are two layers of failure: the outer result belongs to run_on_main, and the inner result
  // belongs to the creation itself.
  if (!created.ok()) return err(std::move(created).error());
  if (!created->ok()) return err(std::move(*created).error());
  auto [window_id, webview_id] = created->value();

  // The window is registered and announced first, then the web view, each announced right after it
  // is registered.
  Window window = attach_window(app_, label_, window_id);
  announce_window_created(app_, label_);
  Webview view = attach_webview(app_, webview_label, label_, window_id, webview_id);
  announce_webview_created(app_, webview_label);
  {
    // Plugins are told while their lock is held: every plugin's window_created runs before any
    // plugin's webview_created.
    auto plugins = app_.manager().plugins.lock();
    for (auto& plugin : *plugins) plugin->window_created(window);
    for (auto& plugin : *plugins) plugin->webview_created(view);
  }
  return std::pair{std::move(window), std::move(view)};
}

}  // namespace nuvel
