// The page side of the bridge in the real engine: the host's initialization
// scripts are loaded into a WebKit web view, the test answers the "ipc"
// scheme and the message channel itself, and pages served from the loopback
// server report what they see through the message channel.
#include <glib.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "nuvel/app/invoke_key.h"
#include "nuvel/ipc/script_templates.h"
#include "nuvel/window/initialization_scripts.h"
#include "support/http_server.h"
#include "support/platform_test.h"

namespace nuvel::e2e {
namespace {

using nlohmann::json;
using platform::SchemeRequest;
using platform::SchemeResponse;

// Page scripts report with this prefix, so their reports are told apart
// from the call messages the bridge itself posts.
constexpr std::string_view kReportPrefix = "report:";
// Prepended to every test page, so page scripts can call report(value) and send its JSON through
// the message channel under the report prefix.
constexpr const char* kReportHelper =
    "const report = (value) => window.ipc.postMessage('report:' + JSON.stringify(value));\n";

// Header names are compared case-insensitively, because the engine may change their case; the
// first match wins.
std::optional<std::string> header(const SchemeRequest& request, const char* name) {
  for (const auto& [key, value] : request.headers) {
    if (g_ascii_strcasecmp(key.c_str(), name) == 0) return value;
  }
  return std::nullopt;
}

// Byte-for-byte conversions, so bodies with bytes like 0x01 compare exactly.
std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// True only when the whole string is a decimal that fits in 32 bits: "42" passes, while "", "4a"
// and "-1" fail.
bool is_callback_id(const std::optional<std::string>& value) {
  if (!value || value->empty()) return false;
  std::uint32_t id = 0;
  auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), id);
  return ec == std::errc() && end == value->data() + value->size();
}

// What the host's transport adds to every answer of the scheme.
SchemeResponse with_cors(SchemeResponse response) {
  // Without these two headers the engine refuses the answer; the failed-request test relies on
  // leaving them out.
  response.headers.emplace_back("Access-Control-Allow-Origin", "*");
  response.headers.emplace_back("Access-Control-Expose-Headers", "Nuvel-Response");
  return response;
}

// The minimal answer that the bridge treats as a resolved JSON call.
SchemeResponse ok_json(std::string_view body) {
  return with_cors({200, {{"Nuvel-Response", "ok"}, {"Content-Type", "application/json"}}, bytes(body)});
}

// Two calls, the second made after the first settled.
constexpr const char* kFallbackPage = R"js(
  (async () => {
    const N = window.__NUVEL_INTERNALS__
    const first = await N.invoke('first', { n: 1 }, { headers: { 'X-Extra': 'yes' } })
    const second = await N.invoke('second', new Uint8Array([1, 2])).catch((e) => e)
    report({ first, second })
  })()
)js";

// Runs the real engine against a loopback server; the scheme handler and the message handler
// record what the page sends, and tests wait on these records through the main loop.
class BridgeScriptsTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // A failed platform setup leaves nothing to build on, so the rest is skipped.
    if (HasFatalFailure()) return;
    server_ = HttpServer::start();
    ASSERT_NE(server_, nullptr);
    auto key = generate_invoke_key();
    ASSERT_TRUE(key.ok());
    key_ = *key;
    auto window = platform_->create_window(platform::WindowAttributes{});
    ASSERT_TRUE(window.ok()) << window.error().message();
    window_ = std::move(window).value();
    // The default answer resolves every call with null; a test replaces it before open_page.
    answer_ = [](const SchemeRequest&) { return ok_json("null"); };
  }

  void TearDown() override {
    // Torn down in reverse of creation: the web view before its window, both before the platform,
    // and the server last, so no page request is left outstanding.
    webview_.reset();
    window_.reset();
    PlatformTest::TearDown();
    server_.reset();
  }

  // The scripts a web view of the application gets, plus the path and event
  // modules' scripts.
  std::vector<platform::InitScript> bridge_scripts() const {
    // Rendered with this fixture's key, so the tests can compare the key the page sends against
    // key_.
    auto invoke = render_invoke_initialization_script(key_);
    EXPECT_TRUE(invoke.ok());
    InitializationScriptInputs inputs;
    // An empty invoke script still lets the page load, so the failure shows as the EXPECT above
    // rather than as a hang.
    inputs.invoke_script = invoke.ok() ? *invoke : "";
    inputs.window_label = "main";
    inputs.webview_label = "main";
    std::vector<platform::InitScript> out;
    // Only the script text and the main-frame flag pass on to the platform.
    for (auto& s : build_initialization_scripts(inputs)) out.push_back({s.script, s.for_main_frame_only});
    // Main-frame only, like the application's own scripts, which the frames test checks.
    out.push_back({path_module_script(), true});
    out.push_back({event_module_script(), true});
    return out;
  }

  // Serves a page running `script` (after `html`) at /page and opens it with
  // the bridge's scripts, the test's "ipc" scheme and message handler.
  void open_page(const std::string& script, const std::string& html = "") {
    server_->add_route("/page", "text/html",
                       "<!doctype html><html><body>" + html + "<script>\n" + kReportHelper + script +
                           "\n</script></body></html>");
    platform::WebviewAttributes attributes;
    attributes.url = server_->url("/page");
    attributes.scripts = bridge_scripts();
    // Every request on the "ipc" scheme is answered by answer_ and recorded, except preflights.
    attributes.schemes.emplace_back("ipc", [this](SchemeRequest request, platform::SchemeResponder respond) {
      // Preflights are answered directly and not recorded, so requests_ holds only the calls
      // themselves.
      if (request.method == "OPTIONS") {
        SchemeResponse preflight{200, {{"Access-Control-Allow-Headers", "*"}}, {}};
        respond(with_cors(std::move(preflight)));
        return;
      }
      // The answer is computed before the request is moved into requests_.
      SchemeResponse response = answer_(request);
      requests_.push_back(std::move(request));
      respond(std::move(response));
    });
    attributes.ipc_handler = [this](platform::IpcMessage message) {
      if (message.body.starts_with(kReportPrefix)) {
        // Parsed without exceptions, so an unreadable report is stored as a discarded value and
        // fails the comparison rather than the handler.
        reports_.push_back(json::parse(message.body.substr(kReportPrefix.size()), nullptr, false));
      } else {
        messages_.push_back(std::move(message));
      }
    };
    auto webview = platform_->create_webview(*window_, std::move(attributes));
    ASSERT_TRUE(webview.ok()) << webview.error().message();
    webview_ = std::move(webview).value();
  }

  bool wait_reports(std::size_t n) {
    // Runs the main loop until the count is reached; returns false when iterate_until gives up.
    return iterate_until([&] { return reports_.size() >= n; }, window_.get());
  }
  bool wait_messages(std::size_t n) {
    return iterate_until([&] { return messages_.size() >= n; }, window_.get());
  }

  // Returns the first recorded request for the URI, or null; the pointer holds only until
  // requests_ grows.
  const SchemeRequest* request_for(std::string_view uri) const {
    for (const auto& request : requests_) {
      if (request.uri == uri) return &request;
    }
    return nullptr;
  }

  // After the custom protocol failed once, the call and every later one go
  // through the message channel, flagged as such. Runs kFallbackPage.
  void expect_fallback_to_the_message_channel() {
    // The first call comes through the message channel after its protocol attempt failed.
    ASSERT_TRUE(wait_messages(1));
    json first = json::parse(messages_[0].body, nullptr, false);
    EXPECT_EQ(messages_[0].url, server_->url("/page"));
    EXPECT_EQ(first["cmd"], "first");
    EXPECT_EQ(first["payload"], json::parse(R"({"n":1})"));
    // The caller's headers are kept, and the fallback flag is added beside them.
    EXPECT_EQ(first["options"], json::parse(R"({"headers":{"X-Extra":"yes"},"customProtocolIpcBlocked":true})"));
    EXPECT_EQ(first["__NUVEL_INVOKE_KEY__"], key_);
    ASSERT_TRUE(first["callback"].is_number_unsigned());
    ASSERT_TRUE(first["error"].is_number_unsigned());
    // Resolving through the callback id settles the first await with 'one', so the page goes on to
    // the second call.
    webview_->evaluate_script("window.__NUVEL_INTERNALS__.runCallback(" + first["callback"].dump() + ", 'one')");

    ASSERT_TRUE(wait_messages(2));
    json second = json::parse(messages_[1].body, nullptr, false);
    EXPECT_EQ(second["cmd"], "second");
    // Bytes go as an array of numbers on this channel.
    EXPECT_EQ(second["payload"], json::parse("[1,2]"));
    // The second call has no headers of its own but carries the flag too, so the switch persists
    // for later calls.
    EXPECT_EQ(second["options"], json::parse(R"({"customProtocolIpcBlocked":true})"));
    EXPECT_EQ(second["__NUVEL_INVOKE_KEY__"], key_);
    // The error id is used here: the rejection is caught on the page, so 'two' is reported as the
    // second value.
    webview_->evaluate_script("window.__NUVEL_INTERNALS__.runCallback(" + second["error"].dump() + ", 'two')");

    ASSERT_TRUE(wait_reports(1));
    EXPECT_EQ(reports_[0], json::parse(R"({"first":"one","second":"two"})"));
    // After the switch, the second call makes no scheme request.
    EXPECT_EQ(request_for("ipc://localhost/second"), nullptr) << "the custom protocol is not tried again";
  }

  std::unique_ptr<HttpServer> server_;
  std::unique_ptr<platform::NativeWindow> window_;
  std::unique_ptr<platform::NativeWebview> webview_;
  std::string key_;
  std::function<SchemeResponse(const SchemeRequest&)> answer_;
  std::vector<SchemeRequest> requests_;
  std::vector<json> reports_;
  std::vector<platform::IpcMessage> messages_;
};

TEST_F(BridgeScriptsTest, InvokeSendsAnEmptyJsonObjectWithTheCallHeaders) {
  // An answer with a JSON body, to check that the resolved value is the parsed object.
  answer_ = [](const SchemeRequest&) { return ok_json(R"({"answer":42})"); };
  open_page(R"js(
    window.__NUVEL_INTERNALS__.invoke('x').then(
      (value) => report({ resolved: value, left: window.__NUVEL_INTERNALS__.callbacks.size }),
      (error) => report({ rejected: error }))
  )js");

  ASSERT_TRUE(wait_reports(1));
  // Both callbacks are gone once the call has settled.
  EXPECT_EQ(reports_[0], json::parse(R"({"resolved":{"answer":42},"left":0})"));
  ASSERT_EQ(requests_.size(), 1u);
  const SchemeRequest& request = requests_[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.uri, "ipc://localhost/x");
  // A call without a payload still sends an empty JSON object.
  EXPECT_EQ(text(request.body), "{}");
  EXPECT_EQ(header(request, "Content-Type"), "application/json");
  EXPECT_EQ(header(request, "Nuvel-Invoke-Key"), key_);
  EXPECT_TRUE(is_callback_id(header(request, "Nuvel-Callback")));
  EXPECT_TRUE(is_callback_id(header(request, "Nuvel-Error")));
  // The two ids are distinct numbers, so resolution and rejection reach different callbacks.
  EXPECT_NE(header(request, "Nuvel-Callback"), header(request, "Nuvel-Error"));
}

// Each case names the URI it must reach, the Content-Type it must carry and the exact body bytes.
TEST_F(BridgeScriptsTest, PayloadsTravelAsJsonOrBytesByTheirKind) {
  struct Case {
    const char* cmd;
    const char* payload;  // JavaScript expression
    const char* uri;
    const char* content_type;
    const char* body;
  } cases[] = {
      {"bytes", "new Uint8Array([1, 2])", "ipc://localhost/bytes", "application/octet-stream", "\x01\x02"},
      // The engine sends a plain array as its text form.
      {"array", "[1, 2]", "ipc://localhost/array", "application/octet-stream", "1,2"},
      {"map", "{ m: new Map([['a', 1], ['b', [2]]]) }", "ipc://localhost/map", "application/json",
       R"({"m":{"a":1,"b":[2]}})"},
      {"buffer", "{ b: new Uint8Array([3, 4]).buffer, u: new Uint8Array([5]) }", "ipc://localhost/buffer",
       "application/json", R"({"b":[3,4],"u":[5]})"},
      {"custom", "{ c: { __NUVEL_TO_IPC_KEY__() { return { wire: this.v } }, v: 7 } }", "ipc://localhost/custom",
       "application/json", R"({"c":{"wire":7}})"},
      {"plugin:window|title", "{}", "ipc://localhost/plugin%3Awindow%7Ctitle", "application/json", "{}"},
  };
  // The calls are awaited one after another, so each request is recorded before the next starts.
  std::string script = "(async () => {\n";
  for (const auto& c : cases)
    script += std::string("  await window.__NUVEL_INTERNALS__.invoke(") + js_string_literal(c.cmd) + ", " +
              c.payload + ");\n";
  script += "  await window.__NUVEL_INTERNALS__.invoke('headers', {}, { headers: { 'X-Extra': 'yes' } });\n";
  // A rejection is reported as its text, so a failing call shows up in the "done" comparison
  // instead of as a timeout.
  script += "  report('done');\n})().catch((e) => report(String(e)));";
  open_page(script);

  ASSERT_TRUE(wait_reports(1));
  EXPECT_EQ(reports_[0], "done");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    const SchemeRequest* request = request_for(c.uri);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(header(*request, "Content-Type"), c.content_type);
    EXPECT_EQ(text(request->body), c.body);
  }
  // Extra headers pass through beside the invoke key.
  const SchemeRequest* with_headers = request_for("ipc://localhost/headers");
  ASSERT_NE(with_headers, nullptr);
  EXPECT_EQ(header(*with_headers, "X-Extra"), "yes");
  EXPECT_EQ(header(*with_headers, "Nuvel-Invoke-Key"), key_);
}

// Each case is matched to its command by URI; the page reports each outcome in order.
TEST_F(BridgeScriptsTest, OnlyAnOkResponseResolvesAndTheBodyIsReadByItsContentType) {
  struct Case {
    const char* cmd;
    SchemeResponse response;
    const char* expected;  // the page's report as JSON
  } cases[] = {
      {"json", ok_json(R"({"a":[1]})"), R"({"cmd":"json","resolved":{"a":[1]}})"},
      {"text", with_cors({200, {{"Nuvel-Response", "ok"}, {"Content-Type", "text/plain"}}, bytes("hi")}),
       R"({"cmd":"text","resolved":"hi"})"},
      {"bytes",
       with_cors({200, {{"Nuvel-Response", "ok"}, {"Content-Type", "application/octet-stream"}}, {1, 2, 3}}),
       R"({"cmd":"bytes","resolved":{"buffer":[1,2,3]}})"},
      {"error",
       with_cors({200, {{"Nuvel-Response", "error"}, {"Content-Type", "application/json"}}, bytes(R"("boom")")}),
       R"({"cmd":"error","rejected":"boom"})"},
      // The transport's own failures carry no Nuvel-Response at all.
      {"refused", with_cors({500, {{"Content-Type", "text/plain"}}, bytes("missing Origin header")}),
       R"({"cmd":"refused","rejected":"missing Origin header"})"},
      {"almost", with_cors({200, {{"Nuvel-Response", "OK"}, {"Content-Type", "application/json"}}, bytes("1")}),
       R"({"cmd":"almost","rejected":1})"},
  };
  // Returns a copy of the case's response; an unknown command gets a null answer.
  answer_ = [&](const SchemeRequest& request) {
    for (const auto& c : cases) {
      if (request.uri == std::string("ipc://localhost/") + c.cmd) return c.response;
    }
    return ok_json("null");
  };
  std::string script = R"js(
    const shown = (value) => value instanceof ArrayBuffer ? { buffer: Array.from(new Uint8Array(value)) } : value
    const call = (cmd) => window.__NUVEL_INTERNALS__.invoke(cmd).then(
      (value) => report({ cmd, resolved: shown(value) }),
      (error) => report({ cmd, rejected: shown(error) }))
    ;(async () => {
  )js";
  // Sequential awaits keep reports_ in the same order as cases.
  for (const auto& c : cases) script += std::string("await call('") + c.cmd + "');\n";
  script += "})()";
  open_page(script);

  ASSERT_TRUE(wait_reports(std::size(cases)));
  // Compared by index, which relies on that order.
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(reports_[i], json::parse(cases[i].expected));
}


TEST_F(BridgeScriptsTest, AnUnreadableResponseSwitchesThePageToTheMessageChannel) {
  // A 200 "ok" answer whose JSON body cannot be parsed counts as a failed call.
  answer_ = [](const SchemeRequest&) { return ok_json("{ not json"); };
  open_page(kFallbackPage);
  expect_fallback_to_the_message_channel();
  // Here the custom protocol was tried once before the switch.
  EXPECT_NE(request_for("ipc://localhost/first"), nullptr);
}

TEST_F(BridgeScriptsTest, AFailedRequestSwitchesThePageToTheMessageChannel) {
  // Without the access-control headers the engine refuses the answer, and
  // the page's request fails.
  answer_ = [](const SchemeRequest&) {
    // No CORS headers, so the engine refuses the response.
    return SchemeResponse{200, {{"Nuvel-Response", "ok"}, {"Content-Type", "application/json"}}, bytes("1")};
  };
  open_page(kFallbackPage);
  expect_fallback_to_the_message_channel();
}

// Each member is overwritten and deleted; an unchanged value then reports its descriptor flags,
// and a changed one reports 'replaced'.
TEST_F(BridgeScriptsTest, BridgeMembersAreReadOnlyAndHidden) {
  open_page(R"js(
    const N = window.__NUVEL_INTERNALS__
    const flags = (object, name) => {
      const d = Object.getOwnPropertyDescriptor(object, name)
      return d ? [d.writable, d.enumerable, d.configurable] : 'missing'
    }
    const members = ['postMessage', 'metadata', '__NUVEL_PATTERN__', 'ipc', 'convertFileSrc',
      'transformCallback', 'unregisterCallback', 'runCallback', 'callbacks', 'invoke']
    const memberFlags = {}
    for (const name of members) {
      const before = N[name]
      try { N[name] = 1 } catch (e) {}
      try { delete N[name] } catch (e) {}
      memberFlags[name] = N[name] === before ? flags(N, name) : 'replaced'
    }
    const globals = ['isNuvel', '__NUVEL_INTERNALS__', '__internal_unstable_listeners_function_id__',
      '__NUVEL_EVENT_PLUGIN_INTERNALS__']
    const globalFlags = {}
    for (const name of globals) globalFlags[name] = flags(window, name)
    report({
      members: memberFlags,
      globals: globalFlags,
      keys: Object.keys(N),
      plugins: flags(N, 'plugins'),
      isNuvel: window.isNuvel,
      metadata: N.metadata,
      pattern: [N.__NUVEL_PATTERN__.pattern, Object.isFrozen(N.__NUVEL_PATTERN__)],
      ipcFrozen: Object.isFrozen(N.ipc),
      path: N.plugins.path,
      files: [N.convertFileSrc('a b/c', 'ipc'), N.convertFileSrc('x')],
    })
  )js");

  ASSERT_TRUE(wait_reports(1));
  const json& r = reports_[0];
  // Not writable, not enumerable, not configurable.
  const json hidden = json::array({false, false, false});
  for (const auto& [name, value] : r["members"].items()) EXPECT_EQ(value, hidden) << name;
  // All ten members were reported, so none was skipped by the loop.
  EXPECT_EQ(r["members"].size(), 10u);
  for (const auto& [name, value] : r["globals"].items()) EXPECT_EQ(value, hidden) << name;
  // The only enumerable member is plugins, which remains writable, enumerable and configurable.
  EXPECT_EQ(r["keys"], json::parse(R"(["plugins"])"));
  EXPECT_EQ(r["plugins"], json::parse("[true,true,true]"));
  EXPECT_EQ(r["isNuvel"], true);
  EXPECT_EQ(r["metadata"], json::parse(R"({"currentWindow":{"label":"main"},"currentWebview":{"label":"main"}})"));
  EXPECT_EQ(r["pattern"], json::parse(R"(["brownfield",true])"));
  EXPECT_EQ(r["ipcFrozen"], true);
  EXPECT_EQ(r["path"], json::parse(R"({"sep":"/","delimiter":":"})"));
  // The first argument is percent-encoded whole ('/' too), and omitting the scheme gives asset.
  EXPECT_EQ(r["files"], json::parse(R"(["ipc://localhost/a%20b%2Fc","asset://localhost/x"])"));
}

TEST_F(BridgeScriptsTest, TheInvokeKeyIsNotReachableFromThePage) {
  // The page gets the key in two halves joined inside a closure, so that no
  // function of its own carries the key in its text.
  const std::string half = key_.substr(0, key_.size() / 2);
  const std::string rest = key_.substr(key_.size() / 2);
  open_page("(() => {\n  const needle = [" + js_string_literal(half) + ", " + js_string_literal(rest) +
            "].join('')\n" + R"js(
    const found = []
    const seen = new Set()
    const visit = (value, path, depth) => {
      if (typeof value === 'string') {
        if (value.includes(needle)) found.push(path)
        return
      }
      if (typeof value === 'function') {
        try {
          if (Function.prototype.toString.call(value).includes(needle)) found.push(path + '()')
        } catch (e) {}
      }
      if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return
      if (seen.has(value) || depth > 3) return
      seen.add(value)
      for (const name of Object.getOwnPropertyNames(value)) {
        let child
        try { child = value[name] } catch (e) { continue }
        visit(child, path + '.' + name, depth + 1)
      }
    }
    visit(window.__NUVEL_INTERNALS__, '__NUVEL_INTERNALS__', 0)
    visit(window.__NUVEL_EVENT_PLUGIN_INTERNALS__, '__NUVEL_EVENT_PLUGIN_INTERNALS__', 0)
    for (const name of Object.getOwnPropertyNames(window)) {
      let value
      try { value = window[name] } catch (e) { continue }
      visit(value, name, 2)
    }
    const N = window.__NUVEL_INTERNALS__
    report({
      found,
      postMessageText: String(N.postMessage).includes(needle),
      invokeText: String(N.invoke).includes(needle),
      global: '__NUVEL_INVOKE_KEY__' in window,
      searched: seen.size > 100,
    })
  })()
  )js");

  // "searched" true means the walk visited over 100 objects, so an empty found list reflects a
  // real search.
  ASSERT_TRUE(wait_reports(1));
  EXPECT_EQ(reports_[0],
            json::parse(R"({"found":[],"postMessageText":false,"invokeText":false,"global":false,"searched":true})"));
}

// The child page is same-origin, so the top page can read the frame's globals.
TEST_F(BridgeScriptsTest, FramesGetNoneOfTheBridge) {
  server_->add_route("/child", "text/html", "<!doctype html><p>child</p>");
  open_page(R"js(
    const frame = document.querySelector('iframe')
    const seen = (w) => ['isNuvel', '__NUVEL_INTERNALS__', '__internal_unstable_listeners_function_id__',
      '__NUVEL_EVENT_PLUGIN_INTERNALS__'].filter((name) => name in w)
    frame.addEventListener('load', () => report({ top: seen(window), frame: seen(frame.contentWindow) }))
  )js",
            R"(<iframe src="/child"></iframe>)");

  // The frame's load event fires after the child page's scripts have had their chance to run.
  ASSERT_TRUE(wait_reports(1));
  EXPECT_EQ(reports_[0], json::parse(R"({"top":["isNuvel","__NUVEL_INTERNALS__",
      "__internal_unstable_listeners_function_id__","__NUVEL_EVENT_PLUGIN_INTERNALS__"],"frame":[]})"));
}

// The listener table is built by hand with the same shape the delivery function reads: event name,
// then listener id, then target and handler id.
TEST_F(BridgeScriptsTest, DeliveredEventsRunTheRecordedListenersUntilTheyAreUnregistered) {
  // The page records a listener the way the event module's listen script
  // does; the host's delivery names it together with an id the page never
  // recorded.
  open_page(R"js(
    const N = window.__NUVEL_INTERNALS__
    const got = []
    const handlerId = N.transformCallback((event) => { got.push(event) })
    Object.defineProperty(window, '__internal_unstable_listeners_object_id__', { value: Object.create(null) })
    const table = window.__internal_unstable_listeners_object_id__
    Object.defineProperty(table, 'nuvel://resize', { value: Object.create(null) })
    Object.defineProperty(table['nuvel://resize'], '3', {
      value: { target: { kind: 'Any' }, handlerId }, configurable: true })
    window.reportEvents = () => report({ got, registered: N.callbacks.has(handlerId) })
    report('ready')
  )js");
  ASSERT_TRUE(wait_reports(1));

  // Ids 7 and 3 are delivered; only 3 is recorded, so the handler runs once and the event arrives
  // with id 3.
  webview_->evaluate_script(
      "(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
      "fn && fn({event: 'nuvel://resize', payload: {\"width\":1}}, [7,3]) })()");
  // An event with no table entry runs nothing.
  webview_->evaluate_script(
      "(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
      "fn && fn({event: 'other', payload: null}, [3]) })()");
  // Unregistering 9 and an unknown event change nothing; unregistering 3 removes the listener and
  // its callback, so the final delivery finds no handler.
  webview_->evaluate_script(
      "window.__NUVEL_EVENT_PLUGIN_INTERNALS__.unregisterListener('nuvel://resize', 3);"
      "window.__NUVEL_EVENT_PLUGIN_INTERNALS__.unregisterListener('nuvel://resize', 9);"
      "window.__NUVEL_EVENT_PLUGIN_INTERNALS__.unregisterListener('unknown', 3);"
      "window.__internal_unstable_listeners_function_id__({event: 'nuvel://resize', payload: 2}, [3]);"
      "reportEvents()");

  ASSERT_TRUE(wait_reports(2));
  // Only the first delivery reached the handler, and its callback id is no longer registered.
  EXPECT_EQ(reports_[1],
            json::parse(R"({"got":[{"event":"nuvel://resize","payload":{"width":1},"id":3}],"registered":false})"));
}

}  // namespace
}  // namespace nuvel::e2e
