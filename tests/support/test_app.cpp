#include "test_app.h"

#include <type_traits>

namespace nuvel::testing {

std::string describe(const RunEvent& event) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, run_event::Exit>) return "Exit";
        if constexpr (std::is_same_v<E, run_event::ExitRequested>) return "ExitRequested";
        if constexpr (std::is_same_v<E, run_event::Ready>) return "Ready";
        if constexpr (std::is_same_v<E, run_event::Resumed>) return "Resumed";
        if constexpr (std::is_same_v<E, run_event::MainEventsCleared>) return "MainEventsCleared";
        if constexpr (std::is_same_v<E, run_event::Opened>) return "Opened";
        if constexpr (std::is_same_v<E, run_event::Reopen>) return "Reopen";
        if constexpr (std::is_same_v<E, run_event::User>) return "User(" + e.message.menu_event.id + ")";
        if constexpr (std::is_same_v<E, run_event::Webview>) return "WebviewEvent(" + e.label + ")";
        if constexpr (std::is_same_v<E, run_event::Window>) {
          std::string kind = std::visit(
              [](const auto& w) -> std::string {
                using W = std::decay_t<decltype(w)>;
                if constexpr (std::is_same_v<W, window_event::CloseRequested>) return "CloseRequested";
                if constexpr (std::is_same_v<W, window_event::Destroyed>) return "Destroyed";
                if constexpr (std::is_same_v<W, window_event::Resized>) return "Resized";
                if constexpr (std::is_same_v<W, window_event::Moved>) return "Moved";
                if constexpr (std::is_same_v<W, window_event::Focused>) return "Focused";
                if constexpr (std::is_same_v<W, window_event::ScaleFactorChanged>) return "ScaleFactorChanged";
                if constexpr (std::is_same_v<W, window_event::ThemeChanged>) return "ThemeChanged";
                return "DragDrop";
              },
              e.event);
          return "WindowEvent(" + e.label + ", " + kind + ")";
        }
        return "?";
      },
      event);
}

TestApp::TestApp(const std::function<void(Builder&)>& configure, Context context) {
  Builder builder = Builder::make_default([this]() -> Result<std::unique_ptr<platform::Platform>> {
    auto platform = std::make_unique<headless::HeadlessPlatform>();
    platform_ = platform.get();
    return std::unique_ptr<platform::Platform>(std::move(platform));
  });
  if (configure) configure(builder);
  auto app = builder.build(std::move(context));
  if (app.ok()) {
    app_ = std::move(*app);
  } else {
    build_status_ = err(std::move(app).error());
  }
}

void TestApp::start() {
  app_->start([this](const AppHandle&, const RunEvent& event) { events_.push_back(describe(event)); });
  platform_->run_pending();
}

std::vector<std::string> TestApp::significant_events() const {
  std::vector<std::string> out;
  for (const auto& e : events_)
    if (e != "MainEventsCleared") out.push_back(e);
  return out;
}

headless::HeadlessWindow* TestApp::native_window(const std::string& label) {
  auto window = app_->manager().get_window(label);
  if (!window) return nullptr;
  platform::NativeWindow* native = app_->runtime().native_window(window->id());
  return native ? platform_->window(native->id()) : nullptr;
}

}  // namespace nuvel::testing
