/*
 * Assembles the application and drives its event loop. Builder collects hooks, plugins and module
 * factories. build() fills the shared AppManager from the Context, creates the native runtime,
 * registers modules and managed state, and initializes the stored plugins. App forwards each run
 * event: setup() on Ready, then registry routing and plugins, then the application's callback, and
 * resource cleanup on Exit.
 */
#include "nuvel/app/app.h"

#include <cstdlib>

#include "nuvel/app/env.h"
#include "nuvel/app/invoke_key.h"
#include "nuvel/fatal.h"
#include "nuvel/overloaded.h"
#include "nuvel/ipc/channel_data_queue.h"
#include "nuvel/ipc/script_templates.h"
#include "nuvel/modules/builtin_modules.h"
#include "nuvel/window/window_builder.h"

namespace nuvel {

// ---------------------------------------------------------------------------
// Builder

Builder Builder::make_default(PlatformFactory platform) {
  Builder builder;
  builder.platform_ = std::move(platform);
  auto key = generate_invoke_key();
  // A failed key or script render ends the process, because make_default has no way to return an
  // error.
  if (!key.ok()) fatal(key.error().message());
  builder.invoke_key_ = std::move(*key);
  auto invoke_script = render_invoke_initialization_script(builder.invoke_key_);
  if (!invoke_script.ok()) fatal(invoke_script.error().message());
  builder.invoke_script_ = std::move(*invoke_script);
  // Commands are served by plugins only.
  builder.invoke_handler_ = [](Invoke&) { return false; };
  builder.setup_ = [](App&) { return Status{}; };
  return builder;
}

Builder& Builder::setup(AppSetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::plugin(std::shared_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}
Builder& Builder::on_page_load(PageLoadHook hook) {
  on_page_load_ = std::move(hook);
  return *this;
}
Builder& Builder::on_window_event(WindowEventListener listener) {
  window_listeners_.push_back(std::move(listener));
  return *this;
}
Builder& Builder::on_webview_event(WebviewEventListener listener) {
  webview_listeners_.push_back(std::move(listener));
  return *this;
}
Builder& Builder::module(ModuleFactory factory) {
  modules_.push_back(std::move(factory));
  return *this;
}

Result<std::unique_ptr<App>> Builder::build(Context context) {
  auto manager = std::make_shared<AppManager>();
  manager->config = std::move(context.config);
  auto origins = acl::LocalOrigins::for_config(manager->config);
  if (!origins.ok()) return err(std::move(origins).error());
  manager->local_origins = std::move(*origins);
  manager->assets = std::move(context.assets);
  manager->window.default_icon = std::move(context.default_window_icon);
  manager->app_icon = std::move(context.app_icon);
  manager->package_info = std::move(context.package_info);
  manager->pattern = context.pattern;
  *manager->runtime_authority.lock() = std::move(context.runtime_authority);
  manager->plugin_global_api_scripts = std::move(context.plugin_global_api_scripts);
  *manager->plugins.lock() = std::move(plugins_);
  manager->webview.invoke_handler = std::move(invoke_handler_);
  manager->webview.on_page_load = std::move(on_page_load_);
  *manager->window.event_listeners = std::move(window_listeners_);
  *manager->webview.event_listeners = std::move(webview_listeners_);
  manager->webview.invoke_initialization_script = invoke_script_;
  manager->webview.invoke_key = invoke_key_;
  manager->invoke_key = invoke_key_;

  // A missing platform factory is reported as a window-creation runtime error, after the manager
  // has already been filled.
  if (!platform_) return err(Error::runtime(RuntimeErrorKind::CreateWindow));
  auto platform = platform_();
  if (!platform.ok()) return err(std::move(platform).error());
  auto runtime = NativeRuntime::create(std::move(*platform));
  if (!runtime.ok()) return err(std::move(runtime).error());

  // Menu activations enter the loop as the application's own messages.
  // The platform belongs to the runtime, so its handler holds the runtime
  // weakly.
  std::weak_ptr<NativeRuntime> weak_runtime = *runtime;
  (*runtime)->platform().set_menu_activation_handler([weak_runtime](const std::string& id) {
    // Once the runtime is gone the weak lock fails and the activation is dropped. A failed send is
    // ignored as well.
    if (auto rt = weak_runtime.lock()) (void)rt->send_user_message(message::User{EventLoopMessage{MenuEvent{id}}});
  });

  auto event_loop = std::make_shared<EventLoopRecord>();
  // This records the building thread; start() records the calling thread again, so the loop's
  // thread is the one that counts.
  event_loop->main_thread = std::this_thread::get_id();
  AppHandle handle((*runtime)->handle(), manager, event_loop);
  std::unique_ptr<App> app(new App(std::move(*runtime), manager, handle));
  app->setup_ = std::move(setup_);

  // Built-in modules are registered first and the builder's module factories after them. Because
  // handle.plugin replaces a plugin of the same name, a factory's module overrides a built-in one.
  NUVEL_TRY(register_builtin_modules(handle));
  for (auto& factory : modules_) NUVEL_TRY(handle.plugin(factory()));

  handle.manage(Env::capture());
  handle.manage(Scopes{});
  // The channel module is registered after this queue is managed, so it can find the queue in
  // state.
  handle.manage(ChannelDataIpcQueue{});

  NUVEL_TRY(register_channel_module(handle));

  {
    auto store = manager->plugins.lock();
    // The plugin store stays locked through every initialization, so a plugin initializer cannot
    // itself register plugins through the store.
    for (auto& plugin : *store) NUVEL_TRY(initialize_plugin(*plugin, handle));
  }
  return app;
}

Status Builder::run(Context context) {
  auto app = build(std::move(context));
  // App::run never returns, so this function only ever returns when build() fails.
  if (!app.ok()) return err(std::move(app).error());
  (*app)->run([](const AppHandle&, const RunEvent&) {});
}

// ---------------------------------------------------------------------------
// App

App::~App() {
  // The loop's callback points at this App; make sure it cannot run again,
  // then drop what refers back to the manager.
  if (runtime_ && !runtime_->ended()) runtime_->start(nullptr);
  // Windows are released before the manager drops its registries and plugins, both of which refer
  // back to it.
  if (runtime_) runtime_->release_windows();
  manager_->release();
}

void App::run(RunCallback callback) {
  int code = run_return(std::move(callback));
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit skips atexit handlers and static destructors, so stdout and stderr are flushed first or
  // buffered output would be lost.
  std::_Exit(code);
}

int App::run_return(RunCallback callback) {
  start(std::move(callback));
  while (iterate(true)) {
  }
  return runtime_->platform().exit_code();
}

void App::start(RunCallback callback) {
  handle_.record_main_thread();
  callback_ = std::move(callback);
  // The callback captures this, which is why a started App must stay where it is.
  runtime_->start([this](RunEvent& event) { on_run_event(event); });
}

bool App::iterate(bool may_block) { return runtime_->iterate(may_block); }

void App::on_run_event(RunEvent& event) {
  if (std::holds_alternative<run_event::Ready>(event)) {
    // Setup runs before routing and before the application's callback, so the callback already
    // sees the configured windows at Ready. A setup failure ends the process.
    Status status = setup(*this);
    if (!status.ok()) fatal("Failed to setup app: " + status.error().message());
  }
  route(event);
  if (callback_) callback_(handle_, event);
  // Resources are cleared only after the callback has seen Exit, so the callback can still use
  // them.
  if (std::holds_alternative<run_event::Exit>(event)) cleanup_before_exit();
}

void App::route(RunEvent& event) {
  if (auto* window = std::get_if<run_event::Window>(&event)) {
    if (std::holds_alternative<window_event::Destroyed>(window->event)) {
      // Web views are dropped only when the window was actually in the registry, matched by the
      // label of their window.
      bool removed = manager_->window.windows.lock()->erase(window->label) > 0;
      if (removed) {
        auto webviews = manager_->webview.webviews.lock();
        std::erase_if(*webviews, [&](const auto& entry) { return entry.second.window_label() == window->label; });
      }
    }
  }
  auto plugins = manager_->plugins.lock();
  // The plugin store lock is held while each plugin handles the event.
  for (auto& plugin : *plugins) plugin->on_event(handle_, event);
}

void App::cleanup_before_exit() {
  manager_->resources.lock()->clear();
  // windows() and webviews() return copies, so no registry lock is held while each resource table
  // is cleared.
  for (auto& [label, window] : manager_->windows()) window.resources_table()->lock()->clear();
  for (auto& [label, webview] : manager_->webviews()) webview.resources_table()->lock()->clear();
}

Status setup(App& app) {
  app.ran_setup_ = true;
  for (const WindowConfig& config : app.manager().config.app.windows) {
    if (!config.create) continue;
    auto window = WindowBuilder::from_config(app.handle(), config);
    if (!window.ok()) return err(std::move(window).error());
    auto webview = WebviewBuilder::from_config(config);
    if (!webview.ok()) return err(std::move(webview).error());
    auto created = window->with_webview(std::move(*webview));
    if (!created.ok()) return err(std::move(created).error());
  }
  app.manager().assets->setup(app);
  if (app.setup_) {
    // The hook is moved out and reset before it runs, so it runs at most once even if setup is
    // reached again. Its failure is rewrapped as a setup error carrying the same message.
    AppSetupHook hook = std::move(*app.setup_);
    app.setup_.reset();
    Status status = hook(app);
    if (!status.ok()) return err(Error::setup(status.error().message()));
  }
  return {};
}

}  // namespace nuvel
