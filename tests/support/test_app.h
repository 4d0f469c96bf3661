// TestApp: an application on the headless backend, driven step by step.
// Records every run event the application callback sees.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nuvel/app/app.h"
#include "nuvel/app/context.h"
#include "nuvel/runtime/headless/headless_platform.h"

namespace nuvel::testing {

inline constexpr const char* kRemoteUrl = "https://app.virlo.test/";

inline Context test_context() {
  auto context = generate_context(kRemoteUrl);
  return std::move(*context);
}

// A short name for each run event, for order checks.
std::string describe(const RunEvent& event);

class TestApp {
 public:
  // `configure` may change the builder (plugins, hooks) before the build.
  explicit TestApp(const std::function<void(Builder&)>& configure = {}, Context context = test_context());

  Status build_status() const { return build_status_; }
  App& app() { return *app_; }
  const AppHandle& handle() { return app_->handle(); }
  headless::HeadlessPlatform& platform() { return *platform_; }

  // Starts the loop (setup runs at the first iteration) and runs what is
  // pending.
  void start();
  bool run_until(const std::function<bool()>& done) { return platform_->run_until(done); }
  void run_pending() { platform_->run_pending(); }
  int exit_code() const { return platform_->exit_code(); }

  const std::vector<std::string>& events() const { return events_; }
  // Events other than MainEventsCleared, which follows every batch.
  std::vector<std::string> significant_events() const;

  headless::HeadlessWindow* native_window(const std::string& label);

 private:
  headless::HeadlessPlatform* platform_ = nullptr;  // owned by the runtime
  std::unique_ptr<App> app_;
  Status build_status_;
  std::vector<std::string> events_;
};

}  // namespace nuvel::testing
