// The event bus and the window events in the real engine: a page served by
// the test's loopback server subscribes through the event module, and
// reports what its listeners receive by POSTing to the server.
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nuvel/app/app_manager.h"
#include "nuvel/event/emitter.h"
#include "nuvel/runtime/gtk/gtk_native_window.h"
#include "support/app_test.h"

namespace nuvel::e2e {
namespace {

using json = nlohmann::json;

// Page helpers: listen(event, target, tag) subscribes a listener that
// reports {tag, event, payload, id}; the promise gives the new id.
constexpr const char* kHelpers = R"(<script>
const I = window.__NUVEL_INTERNALS__;
function listen(event, target, tag) {
  const handler = I.transformCallback((e) => report({ tag, event: e.event, payload: e.payload, id: e.id }));
  return I.invoke('plugin:event|listen', { event, target, handler });
}
const Window = (label) => ({ kind: 'Window', label });
const Any = { kind: 'Any' };
</script>)";

// Fixture for the event tests: `serve` builds the page, `start_app` (from AppTest) loads it, and
// the tests then poll the server's reports through `parsed` and `wait_for` while the event loop
// runs.
class EventBus : public AppTest {
 protected:
  // The helpers sit in a script element ahead of the body's own, so `listen`, `Window`, `Any` and
  // `I` already exist when the body runs.
  void serve(const std::string& body) { serve_page("/", std::string(kHelpers) + "<script>" + body + "</script>"); }

  // The reports parsed, skipping those that are not JSON.
  std::vector<json> parsed() {
    // Each call parses every report received so far, not just the new ones. A second wait for a
    // tag that has already reported therefore returns the old report at once, unless the predicate
    // also tells the two apart.
    std::vector<json> out;
    for (const auto& text : server_->reports()) {
      // Parsing with exceptions off gives a discarded value rather than throwing, so a report that
      // is not JSON is dropped instead of failing the test.
      json value = json::parse(text, nullptr, false);
      if (!value.is_discarded()) out.push_back(value);
    }
    return out;
  }

  // Waits until some report satisfies `match`; returns it (null on timeout).
  json wait_for(const std::function<bool(const json&)>& match) {
    // `found` stays null when run_until gives up, and run_until's own result is ignored here.
    // Callers detect a timeout through `is_null()`.
    json found;
    run_until([&] {
      for (const auto& r : parsed())
        if (match(r)) {
          found = r;
          return true;
        }
      return false;
    });
    return found;
  }

  json wait_for_tag(const std::string& tag) {
    // The `is_object()` guard matters because `json::value` throws on a non-object report, such as
    // an array or a number.
    return wait_for([&](const json& r) { return r.is_object() && r.value("tag", "") == tag; });
  }

  GtkWidget* main_gtk_window() {
    // The cast yields null if the main window is not the GTK implementation, and this then returns
    // a null widget.
    auto* window = dynamic_cast<gtk::GtkNativeWindow*>(main_window());
    return window ? window->widget() : nullptr;
  }
};

TEST_F(EventBus, ResizeReportsTheInnerSizeAfterTheWindowIsResized) {
  serve("listen('nuvel://resize', Window('main'), 'resize').then((id) => report({ tag: 'ready', id }));");
  start_app("/");
  ASSERT_FALSE(wait_for_tag("ready").is_null());

  gtk_window_resize(GTK_WINDOW(main_gtk_window()), 640, 360);
  // The event reports physical pixels, so the expected payload is the logical size times the scale
  // factor, truncated. At scale 2 that is 1280×720.
  const double scale = main_window()->scale_factor();
  const json expected = {{"width", static_cast<int>(640 * scale)}, {"height", static_cast<int>(360 * scale)}};
  // The match includes the payload, not just the tag, because resize events from the window's
  // first showing may report other sizes before this one.
  json got = wait_for([&](const json& r) { return r.value("tag", "") == "resize" && r["payload"] == expected; });
  ASSERT_FALSE(got.is_null()) << server_->reports().size() << " reports";
  EXPECT_EQ(got["event"], "nuvel://resize");
  // The id is 0 because this is the page's first listener.
  EXPECT_EQ(got["id"], 0);
  const auto size = main_window()->inner_size();
  EXPECT_EQ(expected, (json{{"width", size.width}, {"height", size.height}}));
}

TEST_F(EventBus, FocusAndBlurCarryNull) {
  serve("Promise.all([listen('nuvel://focus', Window('main'), 'focus'), listen('nuvel://blur', Any, 'blur')])"
        ".then(() => report({ tag: 'ready' }));");
  start_app("/");
  ASSERT_FALSE(wait_for_tag("ready").is_null());

  GtkWidget* main = main_gtk_window();
  // Presenting the window and asking GDK for focus makes the window manager give the main window
  // focus, which should produce the 'focus' report.
  gtk_window_present(GTK_WINDOW(main));
  gdk_window_focus(gtk_widget_get_window(main), GDK_CURRENT_TIME);
  // A window of the test's own takes the focus away again.
  GtkWidget* thief = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(thief);
  bool thief_focused = false;
  json focus = wait_for_tag("focus");
  // Focus is moved to the thief only after the focus report has come, so the blur that follows is
  // caused by the thief. If focus never came, the blur wait is skipped.
  if (!focus.is_null()) {
    gdk_window_focus(gtk_widget_get_window(thief), GDK_CURRENT_TIME);
    thief_focused = true;
  }
  json blur = thief_focused ? wait_for_tag("blur") : json();
  // The thief is destroyed before any assertion can return early from the test.
  gtk_widget_destroy(thief);
  ASSERT_FALSE(focus.is_null());
  EXPECT_TRUE(focus.contains("payload"));
  EXPECT_EQ(focus["payload"], nullptr);
  ASSERT_FALSE(blur.is_null());
  EXPECT_EQ(blur["payload"], nullptr);
  EXPECT_EQ(blur["event"], "nuvel://blur");
}

TEST_F(EventBus, AWindowTargetedCloseListenerKeepsTheWindowOpen) {
  serve("listen('nuvel://close-requested', Window('main'), 'close').then(() => report({ tag: 'ready' }));");
  start_app("/");
  ASSERT_FALSE(wait_for_tag("ready").is_null());
  // The listener targets this window, so this request must be held back: the checks below expect
  // the window still present, visible and not destroyed.
  main_window()->request_close();
  json got = wait_for_tag("close");
  ASSERT_FALSE(got.is_null());
  EXPECT_EQ(got["payload"], nullptr);
  EXPECT_TRUE(app_->manager().get_window("main").has_value());
  EXPECT_TRUE(std::find(run_events_.begin(), run_events_.end(), "Destroyed(main)") == run_events_.end());
  EXPECT_TRUE(main_window()->is_visible());
}

TEST_F(EventBus, AnAnyTargetedCloseListenerHearsTheRequestButTheWindowCloses) {
  serve("listen('nuvel://close-requested', Any, 'close').then(() => report({ tag: 'ready' }));");
  start_app("/");
  ASSERT_FALSE(wait_for_tag("ready").is_null());
  // With only an Any-targeted listener the close goes ahead; the test waits for the
  // Destroyed(main) run event.
  main_window()->request_close();
  ASSERT_TRUE(run_until([&] {
    return std::find(run_events_.begin(), run_events_.end(), "Destroyed(main)") != run_events_.end();
  }));
  EXPECT_FALSE(app_->manager().get_window("main").has_value());
}

TEST_F(EventBus, ListenAnswersIdsInOrderAndCallbacksSeeEventPayloadAndId) {
  serve(R"(
    (async () => {
      const a = await listen('custom', Any, 'a');
      const b = await listen('custom', { kind: 'App' }, 'b');
      const c = await listen('other', Any, 'c');
      report({ tag: 'ids', ids: [a, b, c] });
      await I.invoke('plugin:event|emit', { event: 'custom', payload: { a: 1 } });
    })();)");
  start_app("/");
  json ids = wait_for_tag("ids");
  // The page awaits each `listen` in turn, so the ids come back in call order, starting from 0.
  EXPECT_EQ(ids["ids"], (json{0, 1, 2}));
  json a = wait_for_tag("a");
  json b = wait_for_tag("b");
  EXPECT_EQ(a, (json{{"tag", "a"}, {"event", "custom"}, {"payload", {{"a", 1}}}, {"id", 0}}));
  EXPECT_EQ(b, (json{{"tag", "b"}, {"event", "custom"}, {"payload", {{"a", 1}}}, {"id", 1}}));
  // The listener of another event ran nothing.
  for (const auto& r : parsed()) EXPECT_NE(r.value("tag", ""), "c") << r.dump();
}

TEST_F(EventBus, EmitToReachesExactlyTheMatchingListeners) {
  // Each emission has an event of its own, heard by one listener of every
  // target kind; the tags that report show who received it.
  serve(R"(
    const listenerTargets = {
      any: Any, anylabel: { kind: 'AnyLabel', label: 'main' }, app: { kind: 'App' }, window: Window('main'),
      webview: { kind: 'Webview', label: 'main' }, ww: { kind: 'WebviewWindow', label: 'main' },
      other: Window('other'),
    };
    const emissions = [
      Any, { kind: 'AnyLabel', label: 'main' }, Window('main'), { kind: 'Webview', label: 'main' },
      { kind: 'WebviewWindow', label: 'main' }, { kind: 'App' }, { kind: 'Webview', label: 'other' },
    ];
    (async () => {
      for (let i = 0; i < emissions.length; ++i)
        for (const [tag, target] of Object.entries(listenerTargets)) await listen('e' + i, target, i + ':' + tag);
      for (let i = 0; i < emissions.length; ++i)
        await I.invoke('plugin:event|emit_to', { target: emissions[i], event: 'e' + i, payload: i });
      report({ tag: 'emitted' });
    })();)");
  start_app("/");
  // Row i lists the listener tags expected to hear emission i, in alphabetical order to match the
  // sorted `received`. For example, emission 2, targeting Window('main'), reaches any, anylabel
  // and window only.
  const std::vector<std::vector<std::string>> expected = {
      {"any", "anylabel", "app", "other", "webview", "window", "ww"},
      {"any", "anylabel", "webview", "window", "ww"},
      {"any", "anylabel", "window"},
      {"any", "anylabel", "webview"},
      {"any", "anylabel", "ww"},
      {"any", "app"},
      {"any"},
  };
  // Here total is 7+5+3+3+3+2+1 = 24. The wait below is for 25 reports, the extra one being
  // 'emitted'.
  std::size_t total = 0;
  for (const auto& row : expected) total += row.size();
  ASSERT_FALSE(wait_for_tag("emitted").is_null());
  run_until([&] { return parsed().size() >= total + 1; });
  // Give stray deliveries a moment to show up.
  auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  run_until([&] { return std::chrono::steady_clock::now() > settle; });

  std::vector<std::vector<std::string>> received(expected.size());
  for (const auto& r : parsed()) {
    std::string tag = r.value("tag", "");
    auto colon = tag.find(':');
    if (colon == std::string::npos) continue;
    // A tag such as "3:webview" gives emission index 3 and listener "webview". Reports without a
    // colon, such as 'emitted', were skipped above.
    received[std::stoul(tag.substr(0, colon))].push_back(tag.substr(colon + 1));
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::sort(received[i].begin(), received[i].end());
    EXPECT_EQ(received[i], expected[i]) << "emission " << i;
  }
}

TEST_F(EventBus, AnEventNameWithASpaceIsRefused) {
  serve(R"(
    I.invoke('plugin:event|listen', { event: 'a b', target: Any, handler: I.transformCallback(() => {}) })
      .then((v) => report({ tag: 'listen', ok: v }), (e) => report({ tag: 'listen', error: e }));
    I.invoke('plugin:event|emit', { event: 'a b' })
      .then((v) => report({ tag: 'emit', ok: v }), (e) => report({ tag: 'emit', error: e }));)");
  start_app("/");
  // The same rule message is expected from both commands, each prefixed with its own command name.
  const std::string rule = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
  EXPECT_EQ(wait_for_tag("listen")["error"], "invalid args `event` for command `listen`: " + rule);
  EXPECT_EQ(wait_for_tag("emit")["error"], "invalid args `event` for command `emit`: " + rule);
}

TEST_F(EventBus, AfterAReloadOldIdsRunNoCallback) {
  // First load: subscribe and reload. Second load: subscribe again (a new
  // id) and ask for an emission; only the new listener may run.
  serve(R"(
    (async () => {
      if (!sessionStorage.getItem('reloaded')) {
        await listen('ping', Any, 'old');
        sessionStorage.setItem('reloaded', '1');
        location.reload();
        return;
      }
      const id = await listen('ping', Any, 'new');
      report({ tag: 'second', id });
    })();)");
  start_app("/");
  json second = wait_for_tag("second");
  ASSERT_FALSE(second.is_null());
  // The id is 1, not 0: the host's counter carries on across the reload, and the listener with id
  // 0 from the first load still exists host-side.
  EXPECT_EQ(second["id"], 1);
  // This emits from the host side through the app manager, not from the page.
  ASSERT_TRUE(emit(app_->manager(), "ping", json("hello")).ok());
  json fresh = wait_for_tag("new");
  EXPECT_EQ(fresh["id"], 1);
  EXPECT_EQ(fresh["payload"], "hello");
  // The old id 0 is still named by the host; the page ran nothing for it.
  ASSERT_TRUE(emit(app_->manager(), "ping", json("again")).ok());
  // The payload is matched as well as the tag, since `parsed` still holds the earlier "hello"
  // report for 'new'.
  wait_for([](const json& r) { return r.value("tag", "") == "new" && r["payload"] == "again"; });
  for (const auto& r : parsed()) EXPECT_NE(r.value("tag", ""), "old") << r.dump();
}

TEST_F(EventBus, PayloadsArriveIntactAndRunNoCode) {
  serve(R"(
    window.ran = [];
    listen('data', Any, 'data').then(() => report({ tag: 'ready' }));)");
  start_app("/");
  ASSERT_FALSE(wait_for_tag("ready").is_null());
  // Each string would break out of a quoted script literal or a script element if spliced into
  // page code unescaped. The `__proto__` key would pollute Object.prototype if assigned onto a
  // plain object.
  const json payload = {
      {"quote", "it's \"quoted\"'); window.ran.push(1); ('"},
      {"backslash", "C:\\path\\' + window.ran.push(2) + '"},
      {"script", "</script><script>window.ran.push(3)</script>"},
      {"separators", "a\u2028b\u2029c"},
      {"__proto__", {{"polluted", true}}},
  };
  ASSERT_TRUE(emit(app_->manager(), "data", payload).ok());
  json got = wait_for_tag("data");
  ASSERT_FALSE(got.is_null());
  // A round trip equal to the original shows that quotes, backslashes, U+2028/U+2029 and the
  // `__proto__` key all survived.
  EXPECT_EQ(got["payload"], payload);
  // Ask the page whether anything ran.
  ASSERT_TRUE(emit(app_->manager(), "data", json("probe")).ok());
  main_webview()->evaluate_script("report({ tag: 'ran', ran: window.ran, polluted: ({}).polluted === true })");
  json ran = wait_for_tag("ran");
  // An empty `ran` means none of the three `push` calls in the payload strings executed.
  // `polluted` false means no object gained the `__proto__` entry's property.
  EXPECT_EQ(ran["ran"], json::array());
  EXPECT_EQ(ran["polluted"], false);
}

}  // namespace
}  // namespace nuvel::e2e
