/*
 * Implements the AppTest fixture: each test gets a fresh loopback server in SetUp, serves pages
 * through serve_page, which adds a report() helper that POSTs to that server, then builds and
 * starts the GTK-backed application with start_app and drives its loop through run_until and the
 * waits built on it. start_app's hooks count finished loads of the main web view and record run
 * events as short strings that tests compare. TearDown drops the application before the server and
 * lets pending GLib work run in between.
 */
#include "support/app_test.h"

#include <glib.h>

#include "nuvel/app/context.h"
#include "nuvel/runtime/gtk/gtk_platform.h"
#include "support/platform_test.h"

namespace nuvel::e2e {

void AppTest::SetUp() {
  server_ = HttpServer::start();
  ASSERT_NE(server_, nullptr);
}

void AppTest::TearDown() {
  // The application goes first, while the server is still up to answer it.
  app_.reset();
  // Let the engine finish tearing down what the application released.
  for (int i = 0; i < 50 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  // The server stops last, after up to 50 non-blocking iterations have run whatever work was
  // pending.
  server_.reset();
}

void AppTest::serve_page(const std::string& path, const std::string& html) {
  // report() sends strings as they are and anything else as JSON, so tests compare plain strings
  // or parse JSON.
  server_->add_route(path, "text/html",
                     "<!doctype html><html><head><meta charset=\"utf-8\"><script>"
                     "function report(value) { return fetch('" + server_->origin() +
                         "/report', { method: 'POST', body: typeof value === 'string' ? value : JSON.stringify(value) }); }"
                         "</script></head><body>" + html + "</body></html>");
}

void AppTest::start_app(const std::string& page, const std::function<void(Builder&)>& configure,
                        const std::function<void(Context&)>& tweak) {
  Context context = build_context([&] { return generate_context(server_->url(page)); });
  // tweak runs after the context is generated and before the build, so its changes reach the built
  // application.
  if (tweak) tweak(context);
  Builder builder = Builder::make_default([] { return gtk::make_platform(); });
  builder.on_page_load([this](const Webview& webview, const PageLoadPayload& payload) {
    // Only Finished loads of the web view labelled "main" are counted; frames and other web views
    // are not.
    if (webview.label() == "main" && payload.event == platform::PageLoadEvent::Finished) ++page_loads_finished_;
  });
  if (configure) configure(builder);
  auto app = builder.build(std::move(context));
  // A failed ASSERT here only returns from start_app; app_ stays null, and run_until then returns
  // false at once.
  ASSERT_TRUE(app.ok()) << app.error().message();
  app_ = std::move(*app);
  // Only the run events a test compares are recorded; for example a Window event for label "main"
  // carrying CloseRequested becomes "CloseRequested(main)".
  app_->start([this](const AppHandle&, const RunEvent& event) {
    std::visit(
        [this](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, run_event::Exit>) run_events_.push_back("Exit");
          if constexpr (std::is_same_v<E, run_event::ExitRequested>) run_events_.push_back("ExitRequested");
          if constexpr (std::is_same_v<E, run_event::Ready>) run_events_.push_back("Ready");
          if constexpr (std::is_same_v<E, run_event::Window>) {
            if (std::holds_alternative<window_event::CloseRequested>(e.event))
              run_events_.push_back("CloseRequested(" + e.label + ")");
            if (std::holds_alternative<window_event::Destroyed>(e.event))
              run_events_.push_back("Destroyed(" + e.label + ")");
          }
        },
        event);
  });
}

bool AppTest::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // The start failed (and said so): nothing to run, and nothing will come.
  if (!app_) return false;
  // A periodic timer brings a blocking iteration back to check `done`.
  guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool ok = false;
  while (true) {
    if (done()) {
      ok = true;
      break;
    }
    // Stops on timeout or when iterate returns false because the loop has ended; done is checked
    // once more so a condition met by the final iteration still counts.
    if (std::chrono::steady_clock::now() > deadline || !app_->iterate(true)) {
      ok = done();
      break;
    }
  }
  // The tick is removed on every way out, so it does not stay attached to the default context.
  g_source_remove(tick);
  // On failure a screenshot of the main window is saved if the window still exists; a failed save
  // is ignored.
  if (!ok) {
    if (platform::NativeWindow* window = main_window())
      (void)gtk::save_screenshot(*window, PlatformTest::artifact_path(".timeout.png"));
  }
  return ok;
}

std::vector<std::string> AppTest::wait_for_reports(std::size_t count) {
  // Returns all reports even on timeout, possibly fewer than `count`, so callers check the size.
  run_until([&] { return server_->reports().size() >= count; });
  return server_->reports();
}

bool AppTest::wait_for_page_load() {
  return run_until([&] { return page_loads_finished_ > 0; });
}

platform::NativeWindow* AppTest::main_window() {
  if (!app_) return nullptr;
  auto window = app_->manager().get_window("main");
  // Maps the manager's window to the runtime's native window by id; null when there is no "main"
  // window.
  return window ? app_->runtime().native_window(window->id()) : nullptr;
}

platform::NativeWebview* AppTest::main_webview() {
  if (!app_) return nullptr;
  auto webview = app_->manager().get_webview("main");
  return webview ? app_->runtime().native_webview(webview->window_id(), webview->id()) : nullptr;
}

}  // namespace nuvel::e2e
