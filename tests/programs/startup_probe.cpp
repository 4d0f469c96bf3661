// Runs one start-up or shut-down scenario in a process of its own, so the
// tests can check exit statuses and what reaches the standard streams.
//   startup_probe context-fail    the context construction fails
//   startup_probe context-throw   the context construction throws
//   startup_probe build-fail      a module fails to initialize
//   startup_probe setup-fail      the application's setup hook fails
//   startup_probe close-window    the only window closes after start
//   startup_probe poisoned-store  a plugin fails while holding the store lock
//   startup_probe answer-twice    a command answers its call twice
#include <cstring>
#include <stdexcept>
#include <string>

#include "nuvel/app/app.h"
#include "nuvel/app/context.h"
#include "nuvel/fatal.h"
#include "nuvel/ipc/invoke_resolver.h"
#include "nuvel/runtime/headless/headless_platform.h"
#include "test_app.h"

using namespace nuvel;

namespace {

Result<std::unique_ptr<platform::Platform>> headless_platform() {
  return std::unique_ptr<platform::Platform>(std::make_unique<headless::HeadlessPlatform>());
}

[[noreturn]] void run(Builder& builder, Context context) {
  Status status = builder.run(std::move(context));
  fatal("error while running nuvel application: " + status.error().describe());
}

class ThrowingPlugin final : public Plugin {
 public:
  std::string name() const override { return "thrower"; }
  Status initialize(const AppHandle&, const nlohmann::ordered_json&) override { return {}; }
  void on_event(const AppHandle&, const RunEvent& event) override {
    if (std::holds_alternative<run_event::Ready>(event)) throw std::runtime_error("plugin failed");
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  Builder builder = Builder::make_default(headless_platform);

  if (mode == "context-fail") {
    build_context([]() -> Result<Context> { return generate_context("not a url"); });
    return 0;
  }
  if (mode == "context-throw") {
    build_context([]() -> Result<Context> { throw std::runtime_error("boom"); });
    return 0;
  }
  Context context = build_context([] { return generate_context(testing::kRemoteUrl); });
  if (mode == "build-fail") {
    context.config.plugins["broken"] = nlohmann::ordered_json::object();
    builder.module([] { return std::shared_ptr<Plugin>(NuvelPlugin::Builder("broken").setup(
                                                           [](const AppHandle&, const PluginApi&) { return Status{}; })
                                                           .build()); });
    run(builder, std::move(context));
  }
  if (mode == "setup-fail") {
    builder.setup([](App&) -> Status { return err(Error::wrapped("no luck")); });
    run(builder, std::move(context));
  }
  if (mode == "close-window") {
    // Asks the main window to close as soon as setup has created it.
    builder.setup([](App& app) {
      return app.manager().get_window("main")->close();
    });
    run(builder, std::move(context));
  }
  if (mode == "poisoned-store") {
    builder.plugin(std::make_shared<ThrowingPlugin>());
    auto app = builder.build(std::move(context));
    if (!app.ok()) return 2;
    try {
      (*app)->start([](const AppHandle&, const RunEvent&) {});
      (*app)->iterate(false);
    } catch (const std::exception&) {
      // The next user of the store finds it broken.
      (*app)->handle().manager().plugins.lock();
    }
    return 3;
  }
  if (mode == "answer-twice") {
    auto app = builder.build(std::move(context));
    if (!app.ok()) return 2;
    (*app)->start([](const AppHandle&, const RunEvent&) {});
    (*app)->iterate(false);
    Webview webview = *(*app)->manager().get_webview("main");
    InvokeResolver resolver(webview, [](const Webview&, const std::string&, InvokeResponse, CallbackFn, CallbackFn) {},
                            "plugin:window|title", 1, 2);
    InvokeResolver copy = resolver;
    resolver.resolve(1);
    copy.resolve(2);
    return 4;
  }
  return 64;
}
