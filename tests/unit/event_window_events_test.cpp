// Window and web view reports becoming "nuvel://..." events on the headless
// backend: names, payloads, addressees, the close-request veto, the drag
// rule, creation announcements and the builder's listeners.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_test_support.h"
#include "nuvel/app/app_manager.h"
#include "nuvel/window/window_events.h"

namespace nuvel {
namespace {

using event_test::deliveries;
using event_test::Delivery;
using event_test::json;
using testing::TestApp;

// The builder listeners log each call. The window listener logs the label, the event's variant
// index and how many deliveries main held at that moment, which shows whether the emission came
// first.
class EventWindowEvents : public ::testing::Test {
 protected:
  EventWindowEvents()
      : t([this](Builder& b) {
          b.on_window_event([this](const Window& w, const WindowEvent& e) {
            // Called after the emission: the page already has the script.
            auto* webview = t.platform().webview_by_label("main");
            window_listener_calls.push_back(w.label() + ":" + std::to_string(e.index()) + ":" +
                                            std::to_string(webview ? deliveries(*webview).size() : 0));
          });
          b.on_webview_event([this](const Webview& w, const WebviewEvent&) { webview_listener_calls.push_back(w.label()); });
        }) {
    t.start();
    main = t.platform().webview_by_label("main");
    native = t.native_window("main");
  }

  // Records a page listener of `webview` as the listen command would.
  void listen(const std::string& webview, const std::string& event, EventTarget target) {
    Listeners& listeners = *t.app().manager().listeners;
    listeners.record_js(webview, event, {std::move(target), listeners.next_event_id()});
  }

  // The report goes to main's native window, then posted work runs, so the emission has happened
  // before the test checks.
  void inject(platform::WindowEvent event) {
    t.platform().inject_window_event(native->id(), std::move(event));
    t.run_pending();
  }

  std::vector<Delivery> sent(headless::HeadlessWebview* webview, const std::string& event) {
    std::vector<Delivery> out;
    for (auto& d : deliveries(*webview))
      if (d.event == event) out.push_back(d);
    return out;
  }

  // The logs are declared before t, so they are constructed before t's callbacks can push into
  // them.
  std::vector<std::string> window_listener_calls;
  std::vector<std::string> webview_listener_calls;
  TestApp t;
  headless::HeadlessWebview* main = nullptr;
  headless::HeadlessWindow* native = nullptr;
};

// Every listener targets Window{main}, so each report's emission must carry exactly one id.
TEST_F(EventWindowEvents, WindowReportsBecomeEventsWithTheirPayloads) {
  const char* names[] = {"nuvel://resize", "nuvel://move",         "nuvel://focus",        "nuvel://blur",
                         "nuvel://scale-change", "nuvel://theme-changed"};
  for (const char* name : names) listen("main", name, EventTarget::window("main"));

  // The scale factor is set to 2 before the reports, and the scale-change case reports 2.0.
  native->set_scale_factor(2.0);
  struct Case {
    platform::WindowEvent report;
    const char* event;
    json payload;
  } cases[] = {
      // The payload is the size the window has, not the one reported.
      {platform::window_event::Resized{{1, 1}}, "nuvel://resize", {{"width", 1600}, {"height", 1200}}},
      {platform::window_event::Moved{{-5, 7}}, "nuvel://move", {{"x", -5}, {"y", 7}}},
      {platform::window_event::Focused{true}, "nuvel://focus", nullptr},
      {platform::window_event::Focused{false}, "nuvel://blur", nullptr},
      {platform::window_event::ScaleFactorChanged{2.0, {1600, 1200}}, "nuvel://scale-change",
       {{"scaleFactor", 2.0}, {"size", {{"width", 1600}, {"height", 1200}}}}},
      {platform::window_event::ThemeChanged{platform::Theme::Dark}, "nuvel://theme-changed", "dark"},
      {platform::window_event::ThemeChanged{platform::Theme::Light}, "nuvel://theme-changed", "light"},
  };
  // main's log is cleared per case, so each report must produce exactly one delivery.
  for (const auto& c : cases) {
    main->clear_evaluated_scripts();
    inject(c.report);
    auto got = deliveries(*main);
    ASSERT_EQ(got.size(), 1u) << c.event;
    EXPECT_EQ(got[0].event, c.event);
    EXPECT_EQ(got[0].payload, c.payload) << c.event;
    EXPECT_EQ(got[0].ids.size(), 1u) << c.event;
  }
  // The builder's listener ran once per report, after the emission.
  ASSERT_EQ(window_listener_calls.size(), std::size(cases));
  // The first case logs label main, variant index 0 and one delivery already in main.
  EXPECT_EQ(window_listener_calls[0], "main:0:1");
}

// A resize is emitted to Window{main}. In main only the Any, Window{main} and WebviewWindow{main}
// listeners are sent; Webview{main} and AnyLabel{main} are not. In other, the Any listener is sent
// but Window{other} is not.
TEST_F(EventWindowEvents, WindowEventsReachWindowListenersOnly) {
  event_test::open_window(t, "other");
  auto* other = t.platform().webview_by_label("other");
  listen("main", "nuvel://resize", EventTarget::any());              // 0
  listen("main", "nuvel://resize", EventTarget::window("main"));     // 1
  listen("main", "nuvel://resize", EventTarget::webview("main"));    // 2
  listen("main", "nuvel://resize", EventTarget::any_label("main"));  // 3
  listen("main", "nuvel://resize", EventTarget::webview_window("main"));  // 4
  listen("other", "nuvel://resize", EventTarget::window("other"));   // 5
  listen("other", "nuvel://resize", EventTarget::any());             // 6
  main->clear_evaluated_scripts();
  other->clear_evaluated_scripts();
  // The headless window reports its own resize, and the payload carries the new size.
  native->resize({300, 200});
  t.run_pending();
  ASSERT_EQ(sent(main, "nuvel://resize").size(), 1u);
  EXPECT_EQ(sent(main, "nuvel://resize")[0].ids, (std::vector<EventId>{0, 1, 4}));
  EXPECT_EQ(sent(main, "nuvel://resize")[0].payload, (json{{"width", 300}, {"height", 200}}));
  ASSERT_EQ(sent(other, "nuvel://resize").size(), 1u);
  EXPECT_EQ(sent(other, "nuvel://resize")[0].ids, std::vector<EventId>{6});
}

// Each case builds a fresh app, records one close-requested listener with id 0 and requests a
// close. The window stays open only for a Window{main} or WebviewWindow{main} listener. An Any
// listener is still sent the event but does not keep the window open.
TEST(EventCloseRequest, OnlyAWindowTargetedListenerKeepsTheWindowOpen) {
  struct Case {
    EventTarget target;
    bool stays_open;
    std::vector<EventId> ids;  // the ids the page is sent with the event
  } cases[] = {
      {EventTarget::window("main"), true, {0}},
      {EventTarget::webview_window("main"), true, {0}},
      {EventTarget::any(), false, {0}},
      {EventTarget::webview("main"), false, {}},
      {EventTarget::any_label("main"), false, {}},
      {EventTarget::window("other"), false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.to_json().dump());
    std::vector<Delivery> told;
    // The callback needs the app to find the web view, but the app is built with the callback, so
    // a pointer is filled in after construction.
    TestApp* app_ptr = nullptr;
    TestApp app([&](Builder& b) {
      b.on_window_event([&](const Window&, const WindowEvent& e) {
        // Read while the web view still exists: a close that goes through
        // releases it right after the request.
        if (!std::holds_alternative<window_event::CloseRequested>(e)) return;
        if (auto* webview = app_ptr->platform().webview_by_label("main")) told = deliveries(*webview);
      });
    });
    app_ptr = &app;
    app.start();
    // The listener is recorded directly with id 0, since each app starts with a fresh counter.
    app.app().manager().listeners->record_js("main", "nuvel://close-requested", {c.target, 0});
    app.native_window("main")->request_close();
    app.run_pending();
    EXPECT_EQ(app.app().manager().get_window("main").has_value(), c.stays_open);
    // told holds main's deliveries from the moment the listener ran, so exactly one delivery must
    // be there.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].event, "nuvel://close-requested");
    EXPECT_EQ(told[0].payload, json(nullptr));
    EXPECT_EQ(told[0].ids, c.ids);
  }
}

// Drag reports are emitted to AnyLabel{main}, which each of the four drag listeners matches
// whatever its kind. Enter and Drop carry paths and position, Over carries only position, and
// Leave carries null.
TEST_F(EventWindowEvents, DragReportsFollowTheDragRule) {
  listen("main", "nuvel://drag-enter", EventTarget::webview("main"));
  listen("main", "nuvel://drag-over", EventTarget::window("main"));
  listen("main", "nuvel://drag-drop", EventTarget::any_label("main"));
  listen("main", "nuvel://drag-leave", EventTarget::any());
  listen("main", "nuvel://resize", EventTarget::webview("main"));
  using K = platform::DragDrop::Kind;
  struct Case {
    platform::DragDrop drag;
    const char* event;
    json payload;
  } cases[] = {
      {{K::Enter, {"/tmp/a b.txt", "/tmp/\"q\""}, 1.5, 2.0},
       "nuvel://drag-enter",
       {{"paths", {"/tmp/a b.txt", "/tmp/\"q\""}}, {"position", {{"x", 1.5}, {"y", 2.0}}}}},
      {{K::Over, {"/ignored"}, 3.0, 4.25}, "nuvel://drag-over", {{"position", {{"x", 3.0}, {"y", 4.25}}}}},
      {{K::Drop, {"/tmp/a"}, 5.0, 6.0},
       "nuvel://drag-drop",
       {{"paths", {"/tmp/a"}}, {"position", {{"x", 5.0}, {"y", 6.0}}}}},
      {{K::Leave, {}, 0, 0}, "nuvel://drag-leave", nullptr},
  };
  for (const auto& c : cases) {
    main->clear_evaluated_scripts();
    EXPECT_TRUE(main->drag_drop(c.drag)) << "the host handles every drag";
    t.run_pending();
    auto got = sent(main, c.event);
    ASSERT_EQ(got.size(), 1u) << c.event;
    // Emitted to AnyLabel{main}: each of the listeners above matches.
    EXPECT_EQ(got[0].ids.size(), 1u) << c.event;
    EXPECT_EQ(got[0].payload, c.payload) << c.event;
    // The paths key must appear in the written text for Enter and Drop only.
    EXPECT_EQ(got[0].payload_text.find("paths") != std::string::npos,
              c.drag.kind == K::Enter || c.drag.kind == K::Drop);
  }
  // A web view window reports drags as window events.
  EXPECT_TRUE(webview_listener_calls.empty());
  EXPECT_EQ(window_listener_calls.size(), std::size(cases));

  // A Webview-targeted listener does not hear window-only events.
  main->clear_evaluated_scripts();
  native->resize({640, 480});
  t.run_pending();
  ASSERT_EQ(sent(main, "nuvel://resize").size(), 1u);
  EXPECT_TRUE(sent(main, "nuvel://resize")[0].ids.empty());
}

// A drag on the web view side reaches its Webview{side} and WebviewWindow{side} listeners, ids 0
// and 2. Its Window{side} and AnyLabel{side} listeners are not sent. The web view builder listener
// is called once, with side.
TEST_F(EventWindowEvents, WebviewDragReportsGoToTheWebviewsListeners) {
  listen("main", "nuvel://drag-over", EventTarget::webview("side"));
  listen("main", "nuvel://drag-over", EventTarget::window("side"));
  listen("main", "nuvel://drag-over", EventTarget::webview_window("side"));
  listen("main", "nuvel://drag-over", EventTarget::any_label("side"));
  Webview side(t.handle(), "side", "main", 0, 0);
  // handle_webview_event is called directly with an Over report. The delivery lands in main
  // because the listeners were recorded there.
  handle_webview_event(side, platform::DragDrop{platform::DragDrop::Kind::Over, {}, 1, 2});
  auto got = sent(main, "nuvel://drag-over");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].ids, (std::vector<EventId>{0, 2}));
  EXPECT_EQ(webview_listener_calls, std::vector<std::string>{"side"});
}

// A path that is not UTF-8 cannot be written as JSON, so only the emission is dropped; the builder
// listener still runs once.
TEST_F(EventWindowEvents, PathsThatAreNotUtf8DropTheEmissionOnly) {
  listen("main", "nuvel://drag-drop", EventTarget::any());
  main->clear_evaluated_scripts();
  EXPECT_TRUE(main->drag_drop({platform::DragDrop::Kind::Drop, {"/tmp/\xFF"}, 0, 0}));
  t.run_pending();
  EXPECT_TRUE(sent(main, "nuvel://drag-drop").empty());
  EXPECT_EQ(window_listener_calls.size(), 1u);
}

// Creation announcements reach every listener of the event whatever its target, even
// Window{nobody}, and the payload is the new label.
TEST_F(EventWindowEvents, NewWindowsAndWebviewsAreAnnouncedToEveryListener) {
  listen("main", "nuvel://window-created", EventTarget::window("nobody"));
  listen("main", "nuvel://webview-created", EventTarget::any());
  main->clear_evaluated_scripts();
  event_test::open_window(t, "second");
  auto windows = sent(main, "nuvel://window-created");
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].payload, (json{{"label", "second"}}));
  EXPECT_EQ(windows[0].ids, std::vector<EventId>{0});
  auto webviews = sent(main, "nuvel://webview-created");
  ASSERT_EQ(webviews.size(), 1u);
  EXPECT_EQ(webviews[0].payload, (json{{"label", "second"}}));

  // The new window has its handler installed: its events reach listeners.
  listen("main", "nuvel://focus", EventTarget::window("second"));
  main->clear_evaluated_scripts();
  auto window = t.app().manager().get_window("second");
  ASSERT_TRUE(window);
  // The runtime maps the nuvel window id to the native window that the report is injected into.
  t.platform().inject_window_event(t.app().runtime().native_window(window->id())->id(),
                                   platform::window_event::Focused{true});
  t.run_pending();
  ASSERT_EQ(sent(main, "nuvel://focus").size(), 1u);
  EXPECT_EQ(sent(main, "nuvel://focus")[0].ids, std::vector<EventId>{2});
}

}  // namespace
}  // namespace nuvel
