// The event bus without a page: event names, targets and their JSON form,
// which listener targets an addressee reaches, the scripts written for the
// page, and the host listener table with its queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_test_support.h"
#include "nuvel/event/emit_args.h"
#include "nuvel/event/event_name.h"
#include "nuvel/event/event_scripts.h"
#include "nuvel/event/event_target.h"
#include "nuvel/ipc/script_templates.h"
#include "nuvel/event/listeners.h"

namespace nuvel {
namespace {

using event_test::json;
using Kind = EventTarget::Kind;

// Each case pairs a name with the verdict is_event_name_valid must give. The empty name is
// accepted, and letters and digits from outside ASCII count as alphanumeric. Spaces, dots, quotes,
// backslashes, angle brackets, a line separator, a newline or bytes that are not UTF-8 make the
// name invalid.
TEST(EventName, FollowsTheNamingRule) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"", true},
      {"nuvel://resize", true},
      {"a-b/c:d_e", true},
      {"h\xC3\xA9llo", true},        // é
      {"\xE6\x97\xA5\xE6\x9C\xAC", true},  // CJK letters
      {"\xD9\xA3", true},            // Arabic-Indic digit three
      {"\xE2\x85\xAB", true},        // Roman numeral twelve (a letter number)
      {"a b", false},
      {"a.b", false},
      {"a'b", false},
      {"a\"b", false},
      {"a\\b", false},
      {"</script>", false},
      {"\xE2\x80\xA8", false},  // line separator
      {"a\nb", false},
      {"\xFF", false},  // not UTF-8
  };
  // The name is streamed into the failure message so that a failing case shows which input it was.
  for (const auto& c : cases) EXPECT_EQ(is_event_name_valid(c.name), c.valid) << c.name;
}

TEST(EventName, IllegalNameErrorQuotesTheNameWithEscapes) {
  Status status = check_event_name("a \"b\"\\");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().kind(), ErrorKind::IllegalEventName);
  EXPECT_EQ(status.error().message(),
            R"(only alphanumeric, '-', '/', ':', '_' permitted for event names: "a \"b\"\\")");
  EXPECT_TRUE(check_event_name("nuvel://resize").ok());

  // EmitArgs::make runs the same name check first, so an illegal name never yields emit arguments.
  auto args = EmitArgs::make("a b", json(1));
  ASSERT_FALSE(args.ok());
  EXPECT_EQ(args.error().kind(), ErrorKind::IllegalEventName);
}

// The payload is dumped to JSON text once, when the args are made, and keeps the key order of the
// ordered_json it was given: b comes before a here. A null payload becomes the text null. A string
// that is not UTF-8 cannot be dumped, so make fails with ErrorKind::Json.
TEST(EmitArgs, SerializesThePayloadOnce) {
  auto args = EmitArgs::make("e", json{{"b", 1}, {"a", "x"}});
  ASSERT_TRUE(args.ok());
  EXPECT_EQ(args->payload, R"({"b":1,"a":"x"})");
  EXPECT_EQ(EmitArgs::make("e", json(nullptr))->payload, "null");
  auto bad = EmitArgs::make("e", json("\xFF"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), ErrorKind::Json);
}

// Each target kind has one JSON object form with a "kind" tag, plus a "label" field for the
// labelled kinds. Writing a target and reading it back must give an equal target. from_label
// builds the same target as any_label.
TEST(EventTarget, TaggedJsonFormRoundTrips) {
  struct Case {
    EventTarget target;
    const char* text;
  } cases[] = {
      {EventTarget::any(), R"({"kind":"Any"})"},
      {EventTarget::any_label("main"), R"({"kind":"AnyLabel","label":"main"})"},
      {EventTarget::app(), R"({"kind":"App"})"},
      {EventTarget::window("main"), R"({"kind":"Window","label":"main"})"},
      {EventTarget::webview("w"), R"({"kind":"Webview","label":"w"})"},
      {EventTarget::webview_window("x/y"), R"({"kind":"WebviewWindow","label":"x/y"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.target.to_json().dump(), c.text);
    auto read = EventTarget::from_json(json::parse(c.text));
    ASSERT_TRUE(read.ok()) << c.text;
    EXPECT_EQ(*read, c.target) << c.text;
  }
  EXPECT_EQ(EventTarget::from_label("main"), EventTarget::any_label("main"));
}

// from_json takes only an object with a known, case-sensitive "kind" and, where the kind needs
// one, a string "label". A bare string, null or array is refused. Each refusal carries its own
// exact error text, and the module tests see that same text after the argument name.
TEST(EventTarget, ReadingAcceptsOnlyTheTaggedForm) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"("main")", R"(invalid type: string "main", expected internally tagged enum EventTarget)"},
      {"null", "invalid type: null, expected internally tagged enum EventTarget"},
      {R"(["Window","main"])", "invalid type: sequence, expected internally tagged enum EventTarget"},
      {R"({"Window":{"label":"main"}})", "missing field `kind`"},
      {R"({"kind":"Window"})", "missing field `label`"},
      {R"({"kind":"Window","label":3})", "invalid type: integer `3`, expected a string"},
      {R"({"kind":"window","label":"main"})",
       "unknown variant `window`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"},
  };
  // json::parse throws on bad text, so every case text must itself be valid JSON; only the target
  // reading is expected to fail.
  for (const auto& c : cases) {
    auto read = EventTarget::from_json(json::parse(c.text));
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error(), c.error);
  }
}

// Any reaches every listener target. AnyLabel{main} reaches each main-labelled target but not Any
// or App. App reaches only App. Window, Webview and WebviewWindow each reach their own kind with
// the same label, plus AnyLabel of that label. A listener target of Any is reached only by an Any
// addressee.
TEST(EventTarget, AddresseeReachesTheListenerTargetsOfItsRow) {
  const std::vector<EventTarget> listeners = {
      EventTarget::any(),           EventTarget::any_label("main"), EventTarget::app(),
      EventTarget::window("main"),  EventTarget::webview("main"),   EventTarget::webview_window("main"),
      EventTarget::window("other"), EventTarget::any_label("other"),
  };
  // One column per listener target above.
  struct Row {
    EventTarget addressee;
    // reaches[i] is the expected result for listeners[i], so each vector must have exactly as many
    // entries as there are listeners.
    std::vector<bool> reaches;
  } rows[] = {
      {EventTarget::any(), {true, true, true, true, true, true, true, true}},
      {EventTarget::any_label("main"), {false, true, false, true, true, true, false, false}},
      {EventTarget::app(), {false, false, true, false, false, false, false, false}},
      {EventTarget::window("main"), {false, true, false, true, false, false, false, false}},
      {EventTarget::webview("main"), {false, true, false, false, true, false, false, false}},
      {EventTarget::webview_window("main"), {false, true, false, false, false, true, false, false}},
      {EventTarget::window("other"), {false, false, false, false, false, false, true, true}},
  };
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < listeners.size(); ++i) {
      // The addressee is the first argument and the listener's target the second. The order
      // matters: Any as addressee reaches Window{main}, but Window{main} as addressee does not
      // reach an Any listener.
      EXPECT_EQ(target_matches(row.addressee, listeners[i]), row.reaches[i])
          << row.addressee.to_json().dump() << " -> " << listeners[i].to_json().dump();
    }
  }
}

// The script calls the page function stored under the listeners-function key, only if it is
// present. It passes an object holding the event name in single quotes and the payload text as
// written, then the array of listener ids. With no ids the array is [].
TEST(EventScripts, DeliveryScriptHasTheFixedShape) {
  auto args = EmitArgs::make("nuvel://resize", json{{"a", 1}});
  EXPECT_EQ(delivery_script(*args, {0, 7}),
            "(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
            "fn && fn({event: 'nuvel://resize', payload: {\"a\":1}}, [0,7]) })()");
  EXPECT_EQ(delivery_script(*EmitArgs::make("", json(nullptr)), {}),
            "(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
            "fn && fn({event: '', payload: null}, []) })()");
}

// Each payload holds characters that could end a string, a script element or a line. The script
// must still parse back to the same payload and ids, which shows the payload slot was not closed
// early.
TEST(EventScripts, PayloadsStayDataInTheDeliveryScript) {
  const std::vector<json> payloads = {
      json("it's \"quoted\""),
      json("back\\slash\\"),
      json("</script><script>alert(1)</script>"),
      json("line\xE2\x80\xA8para\xE2\x80\xA9" "end"),
      json{{"nested", {{"k'", "v\\'"}}}, {"list", {1, "');alert(1);('"}}},
      json("\n\r\t\x01"),
  };
  for (const auto& payload : payloads) {
    auto args = EmitArgs::make("e", payload);
    ASSERT_TRUE(args.ok());
    std::string script = delivery_script(*args, {1});
    // The raw line separator and paragraph separator bytes must not appear anywhere in the script
    // text.
    EXPECT_EQ(script.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_EQ(script.find("\xE2\x80\xA9"), std::string::npos);
    // The slot holds exactly one JSON value equal to the payload, so the
    // text around it cannot have been closed early.
    auto delivery = event_test::parse_delivery(script);
    ASSERT_TRUE(delivery) << script;
    EXPECT_EQ(delivery->payload, payload) << script;
    EXPECT_EQ(delivery->ids, std::vector<EventId>{1});
  }
}

// A payload object with a "__proto__" key is written as a JSON.parse call over a single-quoted
// string rather than as an object literal. In a JavaScript object literal that key sets the
// prototype instead of making an own property.
TEST(EventScripts, ProtoKeysAreParsedNotWrittenAsObjectLiterals) {
  auto args = EmitArgs::make("e", json{{"__proto__", {{"polluted", true}}}});
  std::string script = delivery_script(*args, {});
  EXPECT_NE(script.find(R"(payload: JSON.parse('{"__proto__":{"polluted":true}}'))"), std::string::npos) << script;
  EXPECT_EQ(json_as_script_value(R"({"a":"it's"})"), R"({"a":"it's"})");
  EXPECT_EQ(json_as_script_value(R"({"__proto__":"it's \\"})"), R"(JSON.parse('{"__proto__":"it\'s \\\\"}'))");
}

TEST(EventScripts, ListenScriptWritesNameAndTargetAsJson) {
  auto script = listen_script("nuvel://resize", EventTarget::window("ma'in\xE2\x80\xA8</script>"), 4242, 9);
  ASSERT_TRUE(script.ok());
  EXPECT_EQ(*script,
            "(function () { "
            "if (window['__internal_unstable_listeners_object_id__'] === undefined) { "
            "Object.defineProperty(window, '__internal_unstable_listeners_object_id__', "
            "{ value: Object.create(null) }); } "
            "if (window['__internal_unstable_listeners_object_id__'][\"nuvel://resize\"] === undefined) { "
            "Object.defineProperty(window['__internal_unstable_listeners_object_id__'], \"nuvel://resize\", "
            "{ value: Object.create(null) }); } "
            "Object.defineProperty(window['__internal_unstable_listeners_object_id__'][\"nuvel://resize\"], '9', "
            "{ value: { target: {\"kind\":\"Window\",\"label\":\"ma'in\\u2028</script>\"}, handlerId: 4242 }, "
            "configurable: true }); })()");
  // A label that is not UTF-8 cannot be written as JSON, so listen_script fails instead of
  // producing a script.
  EXPECT_FALSE(listen_script("e", EventTarget::window("\xFF"), 1, 1).ok());
}

// Host listeners take their ids from the same counter that next_event_id reads. An unfiltered emit
// reaches every listener of that name. An emit filtered for Window{main} reaches the Any listener
// but not the App one. After unlisten(any), an App-filtered emit reaches only the App listener.
TEST(EventListeners, HostHandlersSeeMatchingEmissionsAndShareTheIdCounter) {
  Listeners listeners;
  std::vector<std::string> seen;
  EventId any = listeners.listen("e", EventTarget::any(), [&](const Event& e) { seen.push_back("any:" + e.payload); });
  EventId app = listeners.listen("e", EventTarget::app(), [&](const Event& e) { seen.push_back("app:" + e.payload); });
  EXPECT_EQ(any, 0u);
  EXPECT_EQ(app, 1u);
  EXPECT_EQ(listeners.next_event_id(), 2u);

  ASSERT_TRUE(listeners.emit(*EmitArgs::make("e", json(1))).ok());
  ASSERT_TRUE(listeners.emit(*EmitArgs::make("e", json(2)), filter_for(EventTarget::window("main"))).ok());
  // An emission under a different name reaches neither listener.
  ASSERT_TRUE(listeners.emit(*EmitArgs::make("other", json(3))).ok());
  listeners.unlisten(any);
  ASSERT_TRUE(listeners.emit(*EmitArgs::make("e", json(4)), filter_for(EventTarget::app())).ok());
  EXPECT_EQ(seen, (std::vector<std::string>{"any:1", "app:1", "any:2", "app:4"}));
}

// While a handler runs, emit and listen calls on the same table are queued rather than applied,
// and pending_count counts them. When the outer emit finishes, the queue is replayed in call
// order.
TEST(EventListeners, WorkFromInsideAHandlerIsQueuedAndReplayedInOrder) {
  Listeners listeners;
  std::vector<std::string> seen;
  EventId inner = 0;
  listeners.listen("outer", EventTarget::any(), [&](const Event&) {
    seen.push_back("outer");
    // The table is in use: these wait until the handler is done.
    ASSERT_TRUE(listeners.emit(*EmitArgs::make("inner", json("early"))).ok());
    inner = listeners.listen("inner", EventTarget::any(), [&](const Event& e) { seen.push_back("inner:" + e.payload); });
    ASSERT_TRUE(listeners.emit(*EmitArgs::make("inner", json("late"))).ok());
    // Three entries are waiting: the early emission, the listen and the late emission.
    EXPECT_EQ(listeners.pending_count(), 3u);
    seen.push_back("outer done");
  });
  ASSERT_TRUE(listeners.emit(*EmitArgs::make("outer", json(nullptr))).ok());
  EXPECT_EQ(listeners.pending_count(), 0u);
  // The first queued emission ran before the queued listen was applied.
  EXPECT_EQ(seen, (std::vector<std::string>{"outer", "outer done", "inner:\"late\""}));
  // listen returned id 1 at once even though the listen itself was deferred; the outer listener
  // had already taken 0 from the shared counter.
  EXPECT_EQ(inner, 1u);
}

// record_js files a page listener under a web view label and an event name. unlisten_js drops that
// id under that event name in every web view. An unknown id changes nothing, and id 1 is kept
// because it was recorded under e, not f. main stays present with an empty map once its only
// listener is gone.
TEST(EventListeners, UnlistenForgetsAnIdInEveryWebview) {
  Listeners listeners;
  listeners.record_js("main", "e", {EventTarget::any(), 0});
  listeners.record_js("other", "e", {EventTarget::any(), 0});
  listeners.record_js("other", "e", {EventTarget::app(), 1});
  listeners.record_js("other", "f", {EventTarget::any(), 2});
  listeners.unlisten_js("e", 0);
  listeners.unlisten_js("e", 99);
  listeners.unlisten_js("f", 1);
  PageListeners expected = {
      {"main", {}},
      {"other", {{"e", {{EventTarget::app(), 1}}}, {"f", {{EventTarget::any(), 2}}}}},
  };
  EXPECT_EQ(listeners.page_listeners(), expected);
}

}  // namespace
}  // namespace nuvel
