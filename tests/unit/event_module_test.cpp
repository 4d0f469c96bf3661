// The event module on the headless backend: pages call listen, unlisten,
// emit and emit_to through the real "ipc" scheme handler, and the host's
// answers and delivery scripts are read back from the web views.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "event_test_support.h"
#include "nuvel/app/app_manager.h"
#include "nuvel/event/emitter.h"

namespace nuvel {
namespace {

using event_test::Answer;
using event_test::deliveries;
using event_test::json;
using testing::TestApp;

// The fixture starts the app, opens a second window labelled other and keeps pointers to both
// headless web views. The constructor clears their script logs last, so tests see only the scripts
// their own steps cause.
class EventModule : public ::testing::Test {
 protected:
  EventModule() {
    t.start();
    event_test::open_window(t, "other");
    main = t.platform().webview_by_label("main");
    other = t.platform().webview_by_label("other");
    clear();
  }

  // If no answer arrives, a failure is recorded and an empty Answer is returned, so later outcome
  // checks fail instead of reading a missing value.
  Answer call(headless::HeadlessWebview* from, const std::string& cmd, const json& body) {
    auto answer = event_test::call(t, *from, cmd, body);
    EXPECT_TRUE(answer.has_value()) << cmd;
    return answer.value_or(Answer{});
  }

  // Subscribes in the page of `from`. Only `main` is granted the event
  // commands, so other pages subscribe through the host operation the
  // command uses.
  EventId listen(headless::HeadlessWebview* from, const std::string& event, const json& target) {
    // For other, the fixture calls listen_js on the manager's listeners with handler 77. It then
    // runs posted main-thread work so the listen script reaches the page before the test looks.
    if (from != main) {
      auto webview = t.app().manager().get_webview(from->attributes().label);
      auto parsed = EventTarget::from_json(target);
      EXPECT_TRUE(webview && parsed.ok());
      auto id = t.app().manager().listeners->listen_js(*webview, event, *parsed, 77);
      t.run_pending();
      EXPECT_TRUE(id.ok());
      // 9999 is returned only after an expectation has already failed.
      return id.ok() ? *id : 9999;
    }
    // Through the command, the answer body is the new event id as a number.
    Answer answer = call(from, "plugin:event|listen", {{"event", event}, {"target", target}, {"handler", 77}});
    EXPECT_EQ(answer.outcome, "ok") << answer.body.dump();
    return answer.body.is_number() ? answer.body.get<EventId>() : 9999;
  }

  // Both logs are emptied so that later checks see only the scripts produced by what follows.
  void clear() {
    main->clear_evaluated_scripts();
    other->clear_evaluated_scripts();
  }

  // The ids each web view was sent for `event`, one list per delivery.
  std::map<std::string, std::vector<std::vector<EventId>>> delivered(const std::string& event) {
    std::map<std::string, std::vector<std::vector<EventId>>> out;
    for (auto* webview : {main, other})
      for (const auto& d : deliveries(*webview))
        if (d.event == event) out[webview->attributes().label].push_back(d.ids);
    return out;
  }

  TestApp t;
  headless::HeadlessWebview* main = nullptr;
  headless::HeadlessWebview* other = nullptr;
};

// An init script carrying the module's internals marker must be among main's scripts.
TEST_F(EventModule, IsInstalledWithItsPageScript) {
  bool found = false;
  for (const auto& script : main->attributes().scripts)
    found |= script.source.find("__NUVEL_EVENT_PLUGIN_INTERNALS__") != std::string::npos;
  EXPECT_TRUE(found);
}

// Ids come from one counter shared by all pages and event names, so three listens in turn get 0, 1
// and 2.
TEST_F(EventModule, ListenAnswersIdsInOrderAcrossPagesAndEvents) {
  EXPECT_EQ(listen(main, "nuvel://resize", {{"kind", "Any"}}), 0u);
  EXPECT_EQ(listen(other, "custom", {{"kind", "Window"}, {"label", "main"}}), 1u);
  EXPECT_EQ(listen(main, "custom", {{"kind", "App"}}), 2u);

  // Each listen script went to the calling page only, with the caller's
  // callback id and the new event id.
  auto main_scripts = event_test::listen_scripts(*main);
  ASSERT_EQ(main_scripts.size(), 2u);
  EXPECT_NE(main_scripts[0].find(R"("nuvel://resize"], '0', { value: { target: {"kind":"Any"}, handlerId: 77 })"),
            std::string::npos)
      << main_scripts[0];
  ASSERT_EQ(event_test::listen_scripts(*other).size(), 1u);

  // page_listeners is keyed by web view label, then by event name, and holds each target with its
  // id.
  PageListeners expected = {
      {"main",
       {{"nuvel://resize", {{EventTarget::any(), 0}}}, {"custom", {{EventTarget::app(), 2}}}}},
      {"other", {{"custom", {{EventTarget::window("main"), 1}}}}},
  };
  EXPECT_EQ(t.app().manager().listeners->page_listeners(), expected);
}

// Unlisten from main removes b even though other recorded it, and answers null. A later host
// emission then goes only to main, with id a.
TEST_F(EventModule, UnlistenForgetsTheIdWhicheverPageSubscribedIt) {
  EventId a = listen(main, "e", {{"kind", "Any"}});
  EventId b = listen(other, "e", {{"kind", "Any"}});
  main->clear_evaluated_scripts();
  Answer answer = call(main, "plugin:event|unlisten", {{"event", "e"}, {"eventId", b}});
  EXPECT_EQ(answer.outcome, "ok");
  EXPECT_EQ(answer.body, json(nullptr));
  // An id nobody has: null, nothing changes.
  EXPECT_EQ(call(main, "plugin:event|unlisten", {{"event", "e"}, {"eventId", 4000}}).body, json(nullptr));
  // The host writes nothing into the page when unlistening.
  EXPECT_TRUE(main->evaluated_scripts().empty());

  // emit here is the host-side function from emitter.h, not the page command.
  ASSERT_TRUE(emit(t.app().manager(), "e", json(1)).ok());
  EXPECT_EQ(delivered("e"), (std::map<std::string, std::vector<std::vector<EventId>>>{{"main", {{a}}}}));
}

// A bad argument is answered with outcome error and a message naming the key and the command
// without its plugin prefix. The reader's own text follows: the name rule, the missing key, or the
// target error from EventTarget::from_json.
TEST_F(EventModule, ArgumentErrorsNameKeyAndCommand) {
  struct Case {
    const char* cmd;
    json body;
    const char* error;
  } cases[] = {
      {"plugin:event|listen",
       {{"event", "a b"}, {"target", {{"kind", "Any"}}}, {"handler", 1}},
       "invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, "
       "`/`, `:` and `_`."},
      {"plugin:event|emit",
       {{"event", "</script>"}},
       "invalid args `event` for command `emit`: Event name must include only alphanumeric characters, `-`, "
       "`/`, `:` and `_`."},
      {"plugin:event|unlisten", {{"eventId", 1}},
       "invalid args `event` for command `unlisten`: command unlisten missing required key event"},
      {"plugin:event|listen",
       {{"event", "e"}, {"target", "main"}, {"handler", 1}},
       "invalid args `target` for command `listen`: invalid type: string \"main\", expected internally tagged "
       "enum EventTarget"},
      {"plugin:event|emit_to",
       {{"event", "e"}, {"target", {{"kind", "Nope"}}}},
       "invalid args `target` for command `emit_to`: unknown variant `Nope`, expected one of `Any`, `AnyLabel`, "
       "`App`, `Window`, `Webview`, `WebviewWindow`"},
  };
  for (const auto& c : cases) {
    Answer answer = call(main, c.cmd, c.body);
    EXPECT_EQ(answer.outcome, "error") << c.cmd;
    EXPECT_EQ(answer.body, json(c.error)) << c.cmd;
  }
  // Non-string names and non-numeric ids fail with the reader's type error.
  for (const auto& body : {json{{"event", 5}, {"eventId", 1}}, json{{"event", "e"}, {"eventId", "1"}}}) {
    Answer answer = call(main, "plugin:event|unlisten", body);
    EXPECT_EQ(answer.outcome, "error");
    EXPECT_TRUE(answer.body.get<std::string>().starts_with("invalid args `")) << answer.body;
  }
  // Nothing was recorded by the refused listens.
  EXPECT_TRUE(t.app().manager().listeners->page_listeners().empty());
}

// After seven listens across two pages, emit_to is called for each target. Each page is sent one
// delivery holding the ids of its matching listeners for e. A page whose e listeners all miss
// still gets one delivery, with an empty list. other's listener for f is never included.
TEST_F(EventModule, EmitToReachesExactlyTheMatchingListeners) {
  // Listener ids 0..6, in this order.
  listen(main, "e", {{"kind", "Any"}});                                // 0
  listen(main, "e", {{"kind", "Window"}, {"label", "main"}});          // 1
  listen(main, "e", {{"kind", "Webview"}, {"label", "main"}});         // 2
  listen(main, "e", {{"kind", "App"}});                                // 3
  listen(other, "e", {{"kind", "AnyLabel"}, {"label", "main"}});       // 4
  listen(other, "e", {{"kind", "WebviewWindow"}, {"label", "other"}}); // 5
  listen(other, "f", {{"kind", "Any"}});                               // 6

  using Delivered = std::map<std::string, std::vector<std::vector<EventId>>>;
  struct Case {
    json target;
    Delivered expected;
  } cases[] = {
      {{{"kind", "Any"}}, {{"main", {{0, 1, 2, 3}}}, {"other", {{4, 5}}}}},
      {{{"kind", "AnyLabel"}, {"label", "main"}}, {{"main", {{0, 1, 2}}}, {"other", {{4}}}}},
      {{{"kind", "Window"}, {"label", "main"}}, {{"main", {{0, 1}}}, {"other", {{4}}}}},
      {{{"kind", "Webview"}, {"label", "main"}}, {{"main", {{0, 2}}}, {"other", {{4}}}}},
      {{{"kind", "WebviewWindow"}, {"label", "other"}}, {{"main", {{0}}}, {"other", {{5}}}}},
      {{{"kind", "Webview"}, {"label", "other"}}, {{"main", {{0}}}, {"other", {{}}}}},
      {{{"kind", "App"}}, {{"main", {{0, 3}}}, {"other", {{}}}}},
  };
  for (const auto& c : cases) {
    clear();
    Answer answer = call(main, "plugin:event|emit_to", {{"target", c.target}, {"event", "e"}, {"payload", {1, 2}}});
    EXPECT_EQ(answer.outcome, "ok") << answer.body;
    EXPECT_EQ(delivered("e"), c.expected) << c.target.dump();
  }

  clear();
  // emit with no target and no payload reaches the same listeners as emit_to with Any.
  EXPECT_EQ(call(main, "plugin:event|emit", {{"event", "e"}}).outcome, "ok");
  EXPECT_EQ(delivered("e"), (Delivered{{"main", {{0, 1, 2, 3}}}, {"other", {{4, 5}}}}));
}

// The payload arrives intact despite quotes, a backslash, a closing script tag and both
// separators, and the raw line separator is absent from the script.
TEST_F(EventModule, EmitDeliversThePayloadAndNothingWithoutListeners) {
  listen(main, "e", {{"kind", "Any"}});
  clear();
  const json payload = {{"a", 1}, {"s", "it's \"q\" \\ </script> \xE2\x80\xA8\xE2\x80\xA9"}};
  EXPECT_EQ(call(main, "plugin:event|emit", {{"event", "e"}, {"payload", payload}}).outcome, "ok");
  auto sent = deliveries(*main);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload, payload);
  EXPECT_EQ(sent[0].ids, std::vector<EventId>{0});
  EXPECT_EQ(main->evaluated_scripts()[0].find("\xE2\x80\xA8"), std::string::npos);

  // Absent and null payloads are both delivered as null.
  clear();
  call(main, "plugin:event|emit", {{"event", "e"}, {"payload", nullptr}});
  call(main, "plugin:event|emit_to", {{"event", "e"}, {"target", {{"kind", "Any"}}}});
  sent = deliveries(*main);
  ASSERT_EQ(sent.size(), 2u);
  // payload_text checks the text as written into the script, not only the parsed value.
  EXPECT_EQ(sent[0].payload_text, "null");
  EXPECT_EQ(sent[1].payload_text, "null");

  clear();
  // With no listener for the name, no page is sent a script, yet the command still answers ok.
  EXPECT_EQ(call(main, "plugin:event|emit", {{"event", "nobody"}, {"payload", 1}}).outcome, "ok");
  EXPECT_TRUE(main->evaluated_scripts().empty());
  EXPECT_TRUE(other->evaluated_scripts().empty());
}

// Host-side emit and emit_to apply the same name rule. The empty name passes, as it does in
// is_event_name_valid.
TEST_F(EventModule, HostEmissionsCheckTheName) {
  for (const char* name : {"a b", "x'y", "</script>", "\xE2\x80\xA8"}) {
    Status status = emit(t.app().manager(), name, json(nullptr));
    ASSERT_FALSE(status.ok()) << name;
    EXPECT_EQ(status.error().kind(), ErrorKind::IllegalEventName);
    status = emit_to(t.app().manager(), EventTarget::window("main"), name, json(nullptr));
    EXPECT_FALSE(status.ok()) << name;
  }
  EXPECT_TRUE(emit(t.app().manager(), "", json(nullptr)).ok());
}

// The host's record of main's listener survives the reload, so the old id is still sent with the
// event.
TEST_F(EventModule, AReloadedPageIsStillSentItsOldIds) {
  EventId id = listen(main, "e", {{"kind", "Any"}});
  main->reload();
  clear();
  ASSERT_TRUE(emit(t.app().manager(), "e", json(nullptr)).ok());
  // The page's table is new and empty; it skips the id it does not know.
  EXPECT_EQ(delivered("e"), (std::map<std::string, std::vector<std::vector<EventId>>>{{"main", {{id}}}}));
}

}  // namespace
}  // namespace nuvel
