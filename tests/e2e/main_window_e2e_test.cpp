// The application's main window in the real engine: the remote page shown
// unchanged in a window titled "Virlo", the "nuvel" scheme answering from
// the page, label rules, frames without the bridge, and the exit when the
// window closes.
#include <gtest/gtest.h>

#include <cmath>

#include "nuvel/runtime/gtk/gtk_platform.h"
#include "nuvel/window/window_builder.h"
#include "support/app_test.h"
#include "support/platform_test.h"

namespace nuvel::e2e {
namespace {

using MainWindow = AppTest;

// The page's load handler reports "loaded", so this waits on both the engine's finished-load
// signal and the page's own script having run.
TEST_F(MainWindow, ShowsTheRemotePageUnchangedAtItsConfiguredSize) {
  serve_page("/", "<style>body{background:#1f6feb;margin:0}</style><h1>Remote app</h1>"
                  "<script>addEventListener('load', () => report('loaded'));</script>");
  start_app("/");
  ASSERT_TRUE(wait_for_page_load());
  ASSERT_EQ(wait_for_reports(1).front(), "loaded");

  platform::NativeWindow* window = main_window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->title(), "Virlo");
  double scale = window->scale_factor();
  // The expected size is 800 by 600 scaled and rounded: at scale factor 2 that is 1600 by 1200
  // pixels.
  EXPECT_EQ(window->inner_size().width, static_cast<std::uint32_t>(std::lround(800 * scale)));
  EXPECT_EQ(window->inner_size().height, static_cast<std::uint32_t>(std::lround(600 * scale)));
  // The web view's address must equal the server's root exactly, with no redirect or rewrite.
  EXPECT_EQ(main_webview()->url(), server_->url("/"));

  // The page is really painted: look at it, a few times a second (more
  // often would keep the loop too busy to draw).
  auto shot = PlatformTest::artifact_path(".png");
  // Starts at the current time so the first check takes a screenshot at once.
  auto next_look = std::chrono::steady_clock::now();
  bool painted = run_until([&] {
    if (std::chrono::steady_clock::now() < next_look) return false;
    next_look = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    // A failed screenshot only counts as not painted yet and is retried at the next look.
    if (!gtk::save_screenshot(*window, shot).ok()) return false;
    // This point is away from the heading, where only the body's background should show; pixel_at
    // returns it as 0xRRGGBB.
    auto pixel = pixel_at(shot, 400, 500);
    return pixel && *pixel == 0x1f6feb;
  });
  EXPECT_TRUE(painted) << "screenshot at " << shot;
}

TEST_F(MainWindow, ApplicationSchemeAnswersNotFoundToThePagesOriginOnly) {
  // The answer allows exactly the page's origin: the page may read it, a
  // frame from another origin may not (its fetch fails the CORS check).
  auto other = HttpServer::start();
  ASSERT_NE(other, nullptr);
  // WHO appears twice in the probe, once per report, so script_for replaces both occurrences.
  const std::string probe = R"(
    fetch('nuvel://localhost/').then(async (r) => report({ who: WHO, status: r.status, body: await r.text() }))
      .catch(() => report({ who: WHO, refused: true }));)";
  auto script_for = [&](const std::string& who) {
    std::string s = probe;
    // Each replace handles the first remaining "WHO"; for example script_for("page") puts 'page'
    // into both the success and the failure report.
    s.replace(s.find("WHO"), 3, "'" + who + "'");
    s.replace(s.find("WHO"), 3, "'" + who + "'");
    return s;
  };
  // The frame defines its own report() that posts to the main server, since the fixture's helper
  // is only added to pages from serve_page.
  other->add_route("/frame.html", "text/html",
                   "<script>function report(v) { return fetch('" + server_->origin() +
                       "/report', {method: 'POST', body: JSON.stringify(v)}); }" + script_for("frame") + "</script>");
  serve_page("/", "<script>" + script_for("page") + "</script><iframe src=\"" + other->url("/frame.html") +
                      "\"></iframe>");
  start_app("/");
  // One report comes from the page and one from the frame in no fixed order, so each is matched by
  // its "who" field.
  auto reports = wait_for_reports(2);
  ASSERT_EQ(reports.size(), 2u);
  for (const auto& text : reports) {
    auto result = nlohmann::json::parse(text);
    if (result["who"] == "page") {
      // The scheme has no index.html asset, so the page's fetch gets status 500 with this body;
      // reading it at all shows the page's origin was allowed.
      EXPECT_EQ(result["status"], 500) << text;
      EXPECT_EQ(result["body"], "asset not found: index.html");
    } else {
      // The frame's fetch rejects, reaching the catch branch that reports refused.
      EXPECT_EQ(result["refused"], true) << text;
    }
  }
}

TEST_F(MainWindow, RefusesASecondMainWindowAndLabelsWithSpaces) {
  serve_page("/", "<p>main</p>");
  start_app("/");
  ASSERT_TRUE(wait_for_page_load());
  const AppHandle& app = app_->handle();

  // Each case pairs a label with the exact error message expected when a window is created with
  // it.
  struct Case {
    const char* label;
    const char* message;
  } cases[] = {
      {"main", "a webview with label `main` already exists"},
      {"with space",
       "runtime error: Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`."},
  };
  for (const auto& c : cases) {
    WindowConfig config;
    config.label = c.label;
    // The builder accepts either config; the label is only rejected once the web view is attached.
    auto builder = WindowBuilder::from_config(app, config);
    ASSERT_TRUE(builder.ok());
    auto webview = WebviewBuilder::from_config(config);
    auto created = builder->with_webview(std::move(*webview));
    ASSERT_FALSE(created.ok()) << c.label;
    EXPECT_EQ(created.error().message(), c.message);
  }
  // Neither failed attempt left a window behind, and the main window kept its title.
  EXPECT_EQ(app_->manager().windows().size(), 1u);
  EXPECT_EQ(main_window()->title(), "Virlo");
}

TEST_F(MainWindow, FramesGetNoneOfTheMainFrameScripts) {
  server_->add_route("/frame.html", "text/html",
                     "<script>fetch('" + server_->origin() +
                         "/report', {method: 'POST', body: 'frame:' + ('__NUVEL_INTERNALS__' in window) + ':' + "
                         "('isNuvel' in window)});</script>");
  serve_page("/", "<script>report('top:' + ('__NUVEL_INTERNALS__' in window) + ':' + window.isNuvel);</script>"
                  "<iframe src=\"/frame.html\"></iframe>");
  start_app("/");
  auto reports = wait_for_reports(2);
  // Sorting puts "frame:..." before "top:...", so the order of arrival does not matter.
  std::sort(reports.begin(), reports.end());
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], "frame:false:false");
  EXPECT_EQ(reports[1], "top:true:true");
}

TEST_F(MainWindow, ClosingTheWindowEndsTheLoopWithStatusZero) {
  serve_page("/", "<p>bye</p>");
  start_app("/");
  ASSERT_TRUE(wait_for_page_load());
  // Nothing else keeps the application running, so closing the only window must end the loop.
  main_window()->request_close();
  ASSERT_TRUE(run_until([&] { return app_->runtime().ended(); }));
  EXPECT_EQ(app_->runtime().platform().exit_code(), 0);
  // These are the strings recorded by start_app's run-event handler, in the order they must occur.
  std::vector<std::string> expected = {"Ready", "CloseRequested(main)", "Destroyed(main)", "ExitRequested", "Exit"};
  EXPECT_EQ(run_events_, expected);
}

}  // namespace
}  // namespace nuvel::e2e
