// Builder and App: assembling the application and handing the main thread
// to the native event loop.
//
// Builder::make_default() creates the builder (invoke key, invoke script);
// build() turns it and a Context into an App: manager, native runtime,
// built-in modules and managed state, with every plugin initialized. run()
// gives the main thread to the event loop for the life of the process; when
// the loop reports ready, setup() creates the configured windows.
//
// Thread rules: build and run on the main thread (the thread that created
// the platform). An App must not move once started: the loop refers to it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nuvel/app/app_handle.h"
#include "nuvel/app/app_manager.h"
#include "nuvel/app/context.h"
#include "nuvel/app/plugin.h"
#include "nuvel/result.h"
#include "nuvel/runtime/native_runtime.h"
#include "nuvel/runtime/platform.h"

namespace nuvel {

class App;

using PlatformFactory = std::function<Result<std::unique_ptr<platform::Platform>>()>;
using AppSetupHook = std::function<Status(App&)>;
// The application's own callback, given every run event.
using RunCallback = std::function<void(const AppHandle&, const RunEvent&)>;

class Builder {
 public:
  // The defaults: a fresh invoke key (fatal when the random source fails)
  // and the invoke script rendered with it.
  static Builder make_default(PlatformFactory platform);

  Builder& setup(AppSetupHook hook);
  // A plugin registered before the built-in modules.
  Builder& plugin(std::shared_ptr<Plugin> plugin);
  Builder& invoke_handler(InvokeHandler handler);
  Builder& on_page_load(PageLoadHook hook);
  Builder& on_window_event(WindowEventListener listener);
  Builder& on_webview_event(WebviewEventListener listener);
  // Modules registered during build, after the plugins above; tests and later
  // subsystems add theirs here.
  using ModuleFactory = std::function<std::shared_ptr<Plugin>()>;
  Builder& module(ModuleFactory factory);

  const std::string& invoke_key() const { return invoke_key_; }
  const std::string& invoke_initialization_script() const { return invoke_script_; }

  Result<std::unique_ptr<App>> build(Context context);
  // build() then App::run() with a callback that ignores every event; returns
  // only when build() fails.
  Status run(Context context);

 private:
  Builder() = default;

  PlatformFactory platform_;
  std::string invoke_key_;
  std::string invoke_script_;
  InvokeHandler invoke_handler_;
  AppSetupHook setup_;
  PageLoadHook on_page_load_;
  std::vector<std::shared_ptr<Plugin>> plugins_;
  std::vector<ModuleFactory> modules_;
  std::vector<WindowEventListener> window_listeners_;
  std::vector<WebviewEventListener> webview_listeners_;
};

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppHandle& handle() const { return handle_; }
  AppManager& manager() { return *manager_; }
  NativeRuntime& runtime() { return *runtime_; }
  bool ran_setup() const { return ran_setup_; }

  // Runs the event loop, then ends the process with the loop's exit code.
  [[noreturn]] void run(RunCallback callback);
  // Runs the event loop until it ends and returns the exit code.
  int run_return(RunCallback callback);
  // Step by step: start() hands the loop its callback, iterate() runs one
  // iteration and returns false once the loop has ended.
  void start(RunCallback callback);
  bool iterate(bool may_block);

 private:
  friend class Builder;
  friend Status setup(App& app);
  App(std::shared_ptr<NativeRuntime> runtime, std::shared_ptr<AppManager> manager, AppHandle handle)
      : runtime_(std::move(runtime)), manager_(std::move(manager)), handle_(std::move(handle)) {}

  void on_run_event(RunEvent& event);
  void route(RunEvent& event);
  void cleanup_before_exit();

  std::shared_ptr<NativeRuntime> runtime_;
  std::optional<AppSetupHook> setup_;
  std::shared_ptr<AppManager> manager_;
  AppHandle handle_;
  bool ran_setup_ = false;
  RunCallback callback_;
};

// Creates the configured windows, then runs the application's setup hook.
Status setup(App& app);

}  // namespace nuvel
