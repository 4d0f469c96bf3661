// The page bridge end to end in the real engine: pages served from loopback
// servers call the whole host (transports, invoke key, permission gate,
// dispatch, channels) through window.__NUVEL_INTERNALS__ and through
// hand-made requests, and report what they got.
//
// The host's command modules are stand-ins of the tests' own, installed
// under granted module names: "window" (title, inner_size as a task, and a
// channel command) and "image" (from_bytes, which answers the bytes it got,
// each plus one). They record every call that reaches them and the
// transport it came by.
//
// A page moves to the message channel by forbidding itself fetches other
// than http(s) (a Content-Security-Policy meta element): the bridge's next
// request to the "ipc" scheme then fails, and the bridge falls back as it
// would for any failing custom protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "nuvel/app/app.h"
#include "nuvel/app/context.h"
#include "nuvel/ipc/channel.h"
#include "nuvel/ipc/command_arg.h"
#include "nuvel/runtime/gtk/gtk_platform.h"
#include "support/app_test.h"

namespace nuvel::e2e {
namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

// One call that reached a stand-in module.
struct ModuleCall {
  std::string command;
  std::string transport;  // "scheme" or "channel"
  std::string payload;    // how the payload arrived, where it matters

  bool operator==(const ModuleCall&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const ModuleCall& c) {
    return os << c.command << "/" << c.transport << "/" << c.payload;
  }
};

// A call over the scheme hands the module every request header; one over
// the message channel only the headers the page put in its options.
std::string transport_of(const InvokeMessage& message) {
  return message.headers.get("Nuvel-Invoke-Key") ? "scheme" : "channel";
}

std::shared_ptr<Plugin> window_module(std::vector<ModuleCall>* calls) {
  return NuvelPlugin::Builder("window")
      .invoke_handler([calls](Invoke& invoke) {
        const std::string& command = invoke.message.command;
        if (command != "title" && command != "inner_size" && command != "is_focused") return false;
        calls->push_back({command, transport_of(invoke.message), ""});
        if (command == "title") {
          invoke.resolver.resolve("Virlo");
        } else if (command == "inner_size") {
          invoke.resolver.respond_async([]() -> Result<ordered> { return ordered{{"width", 800}, {"height", 600}}; });
        } else {
          // Sends two small messages (inline) and two large ones (parked for
          // the page to fetch), then lets the channel go: the end follows.
          auto channel = channel_arg(invoke.message, "onEvent");
          if (!channel.ok()) {
            invoke.resolver.reject_error(channel.error());
            return true;
          }
          // Parked messages take the next ids of the one process-wide counter.
          const std::uint32_t first_parked = next_channel_data_id() + 1;
          std::vector<std::uint8_t> large_bytes(2000);
          for (std::size_t i = 0; i < large_bytes.size(); ++i) large_bytes[i] = static_cast<std::uint8_t>(i % 256);
          const InvokeResponseBody messages[] = {
              std::string(R"({"n":1})"),
              std::vector<std::uint8_t>{1, 2, 3},
              "\"" + std::string(9000, 'l') + "\"",
              std::move(large_bytes),
          };
          for (const auto& message : messages) {
            if (auto sent = channel->send(message); !sent.ok()) {
              invoke.resolver.reject_error(sent.error());
              return true;
            }
          }
          invoke.resolver.resolve(ordered{{"firstParkedId", first_parked}});
        }
        return true;
      })
      .build();
}

std::shared_ptr<Plugin> image_module(std::vector<ModuleCall>* calls) {
  return NuvelPlugin::Builder("image")
      .invoke_handler([calls](Invoke& invoke) {
        if (invoke.message.command != "from_bytes") return false;
        std::vector<std::uint8_t> bytes;
        std::string kind;
        if (const auto* raw = std::get_if<std::vector<std::uint8_t>>(&invoke.message.payload)) {
          bytes = *raw;
          kind = "bytes:";
        } else {
          try {
            bytes = std::get<ordered>(invoke.message.payload).get<std::vector<std::uint8_t>>();
            kind = "numbers:";
          } catch (const ordered::exception& e) {
            invoke.resolver.reject(e.what());
            return true;
          }
        }
        calls->push_back({"from_bytes", transport_of(invoke.message), kind + std::to_string(bytes.size())});
        for (auto& b : bytes) ++b;
        invoke.resolver.return_result(InvokeResponse::bytes(std::move(bytes)));
        return true;
      })
      .build();
}

// The GTK platform with a tap on every web view's message channel: the
// tests see each message as the host receives it.
class TappedPlatform : public platform::Platform {
 public:
  TappedPlatform(std::unique_ptr<platform::Platform> inner, std::vector<platform::IpcMessage>* tapped)
      : inner_(std::move(inner)), tapped_(tapped) {}

  void start(platform::LoopHandler handler) override { inner_->start(std::move(handler)); }
  bool iterate(bool may_block) override { return inner_->iterate(may_block); }
  int exit_code() const override { return inner_->exit_code(); }
  std::shared_ptr<platform::LoopProxy> proxy() override { return inner_->proxy(); }
  Result<std::unique_ptr<platform::NativeWindow>> create_window(const platform::WindowAttributes& a) override {
    return inner_->create_window(a);
  }
  Result<std::unique_ptr<platform::NativeWebview>> create_webview(platform::NativeWindow& window,
                                                                  platform::WebviewAttributes attributes) override {
    if (attributes.ipc_handler) {
      attributes.ipc_handler = [tapped = tapped_, next = std::move(attributes.ipc_handler)](platform::IpcMessage m) {
        tapped->push_back(m);
        next(std::move(m));
      };
    }
    return inner_->create_webview(window, std::move(attributes));
  }
  std::vector<platform::Monitor> monitors() override { return inner_->monitors(); }
  std::optional<platform::Monitor> primary_monitor() override { return inner_->primary_monitor(); }
  Result<platform::PhysicalPosition> cursor_position() override { return inner_->cursor_position(); }
  void set_menu_activation_handler(std::function<void(const std::string&)> handler) override {
    inner_->set_menu_activation_handler(std::move(handler));
  }

 private:
  std::unique_ptr<platform::Platform> inner_;
  std::vector<platform::IpcMessage>* tapped_;
};

// Defined in every test page, before its own script.
constexpr const char* kPageHelpers = R"js(
const report = (value) => fetch(reportTo, { method: 'POST', body: JSON.stringify(value) })
const N = window.__NUVEL_INTERNALS__
// Buffers are shown as { buffer: [...] }; long buffers, arrays and texts by
// their length and ends.
const shown = (v) => {
  if (v instanceof ArrayBuffer) {
    const b = new Uint8Array(v)
    return b.length > 16 ? { bufferLength: b.length, first: b[0], last: b[b.length - 1] } : { buffer: Array.from(b) }
  }
  if (Array.isArray(v) && v.length > 16) return { arrayLength: v.length, first: v[0], last: v[v.length - 1] }
  if (typeof v === 'string' && v.length > 64) return { textLength: v.length, first: v[0], last: v[v.length - 1] }
  return v
}
const settle = (promise) => promise.then((value) => ({ ok: shown(value) }), (error) => ({ err: shown(error) }))
const call = (cmd, payload, options) => settle(N.invoke(cmd, payload, options))
// From here on the page may fetch only http(s) URLs.
const blockCustomProtocol = () => {
  const meta = document.createElement('meta')
  meta.httpEquiv = 'Content-Security-Policy'
  meta.content = 'connect-src http:'
  document.head.appendChild(meta)
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
// A hand-made request to the "ipc" scheme, settled as what came back.
const rawFetch = (path, headers, body) =>
  fetch('ipc://localhost/' + path, { method: 'POST', headers, body }).then(
    async (r) => ({ status: r.status, outcome: r.headers.get('Nuvel-Response'), body: await r.text() }),
    (e) => ({ failed: String(e) }))
)js";

// A page whose `script` runs as the body of an async function; a throw is
// reported as { threw }. Reports go to `report_origin`.
std::string bridge_page(const std::string& report_origin, const std::string& script) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><script>\nconst reportTo = '" +
         report_origin + "/report'\n" + kPageHelpers + "\n;(async () => {\n" + script +
         "\n})().catch((e) => report({ threw: String(e) }))\n</script></body></html>";
}

class BridgeTest : public AppTest {
 protected:
  // Serves `script` at "/" and starts the application on it, with the
  // stand-in modules, the tap, and the invoke key at "/key" for pages that
  // hand-make requests.
  void start(const std::string& script) {
    server_->add_route("/", "text/html", bridge_page(server_->origin(), script));
    Context context = build_context([&] { return generate_context(server_->url("/")); });
    Builder builder = Builder::make_default([this]() -> Result<std::unique_ptr<platform::Platform>> {
      auto inner = gtk::make_platform();
      if (!inner.ok()) return err(std::move(inner).error());
      return std::unique_ptr<platform::Platform>(std::make_unique<TappedPlatform>(std::move(*inner), &tapped_));
    });
    builder.module([this] { return window_module(&calls_); });
    builder.module([this] { return image_module(&calls_); });
    server_->add_route("/key", "text/plain", builder.invoke_key());
    key_ = builder.invoke_key();
    auto app = builder.build(std::move(context));
    ASSERT_TRUE(app.ok()) << app.error().message();
    app_ = std::move(*app);
    app_->start([](const AppHandle&, const RunEvent&) {});
  }

  // The first report, parsed.
  json first_report() {
    auto reports = wait_for_reports(1);
    if (reports.empty()) return json{{"timeout", true}};
    return json::parse(reports.front(), nullptr, false);
  }

  // The customProtocolIpcBlocked flag of each tapped message (null when the
  // message has none).
  std::vector<json> blocked_flags() const {
    std::vector<json> out;
    for (const auto& m : tapped_) {
      json message = json::parse(m.body, nullptr, false);
      out.push_back(message.is_object() && message.contains("options")
                        ? message["options"].value("customProtocolIpcBlocked", json())
                        : json());
    }
    return out;
  }

  std::vector<ModuleCall> calls_;
  std::vector<platform::IpcMessage> tapped_;
  std::string key_;
};

using BridgeTransport = BridgeTest;
using BridgeGate = BridgeTest;
using BridgePayloads = BridgeTest;
using BridgeChannel = BridgeTest;
using BridgeHostile = BridgeTest;

TEST_F(BridgeTransport, InvokeResolvesThroughTheCustomScheme) {
  start(R"js(
    report({ title: await call('plugin:window|title'), size: await call('plugin:window|inner_size') })
  )js");
  EXPECT_EQ(first_report(), json::parse(R"({"title":{"ok":"Virlo"},"size":{"ok":{"width":800,"height":600}}})"));
  std::vector<ModuleCall> expected = {{"title", "scheme", ""}, {"inner_size", "scheme", ""}};
  EXPECT_EQ(calls_, expected);
  EXPECT_TRUE(tapped_.empty());
}

TEST_F(BridgeTransport, AfterTheCustomSchemeFailsCallsGoThroughTheMessageChannel) {
  start(R"js(
    const before = await call('plugin:window|title')
    blockCustomProtocol()
    // This call's request fails; the bridge sends it again over the channel.
    const failedOver = await call('plugin:window|title')
    const later = await call('plugin:window|inner_size')
    report({ before, failedOver, later })
  )js");
  EXPECT_EQ(first_report(), json::parse(R"({"before":{"ok":"Virlo"},"failedOver":{"ok":"Virlo"},
                                            "later":{"ok":{"width":800,"height":600}}})"));
  std::vector<ModuleCall> expected = {
      {"title", "scheme", ""}, {"title", "channel", ""}, {"inner_size", "channel", ""}};
  EXPECT_EQ(calls_, expected);
  ASSERT_EQ(tapped_.size(), 2u);
  EXPECT_EQ(blocked_flags(), std::vector<json>(2, true));
  for (const auto& m : tapped_) {
    EXPECT_EQ(m.url, server_->url("/"));
    EXPECT_EQ(json::parse(m.body)["__NUVEL_INVOKE_KEY__"], key_);
  }
}

TEST_F(BridgeTransport, AWrongInvokeKeyIsAnsweredOnNeitherTransport) {
  start(R"js(
    let scheme = 'pending'
    let channel = 'pending'
    rawFetch('plugin%3Awindow%7Ctitle', { 'Content-Type': 'application/json', 'Nuvel-Callback': '1',
      'Nuvel-Error': '2', 'Nuvel-Invoke-Key': 'not-the-invoke-key' }, '{}').then((r) => { scheme = r })
    const ok = N.transformCallback((v) => { channel = { ok: v } }, true)
    const failed = N.transformCallback((e) => { channel = { err: e } }, true)
    window.ipc.postMessage(JSON.stringify({ cmd: 'plugin:window|title', callback: ok, error: failed, payload: {},
      __NUVEL_INVOKE_KEY__: 'not-the-invoke-key' }))
    const correct = await call('plugin:window|title')
    // Generous: an answer, had there been one, would have come long before.
    await sleep(1500)
    report({ correct, scheme, channel })
  )js");
  EXPECT_EQ(first_report(), json::parse(R"({"correct":{"ok":"Virlo"},"scheme":"pending","channel":"pending"})"));
  std::vector<ModuleCall> expected = {{"title", "scheme", ""}};
  EXPECT_EQ(calls_, expected);
  ASSERT_EQ(tapped_.size(), 1u) << "the wrong-keyed message did reach the host";
}

TEST_F(BridgeGate, RefusalsCarryTheirMessagesOnBothTransports) {
  start(R"js(
    const keys = ['plugin:window|set_title', 'plugin:window', 'plugin:window|title|x', 'plugin:tray|new',
      'plugin:window|scene_identifier', 'my_command', 'Plugin:window|title']
    const scheme = []
    for (const key of keys) scheme.push(await call(key))
    blockCustomProtocol()
    const channel = []
    for (const key of keys) channel.push(await call(key))
    report({ scheme, channel })
  )js");
  json expected = json::parse(R"([
    {"err":"Command plugin:window|set_title not allowed by ACL"},
    {"err":"Command plugin:window not allowed by ACL"},
    {"err":"Command plugin:window|title|x not allowed by ACL"},
    {"err":"plugin tray not found"},
    {"err":"Command scene_identifier not found"},
    {"err":"Command my_command not found"},
    {"err":"Command Plugin:window|title not found"}])");
  json report = first_report();
  EXPECT_EQ(report["scheme"], expected);
  EXPECT_EQ(report["channel"], expected);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(tapped_.size(), expected.size());
}

TEST_F(BridgeGate, APageOfAnotherOriginIsRefusedOnBothTransports) {
  auto other = HttpServer::start();
  ASSERT_NE(other, nullptr);
  other->add_route("/", "text/html", bridge_page(server_->origin(), R"js(
    const keys = ['plugin:window|title', 'my_command', 'plugin:__NUVEL_CHANNEL__|fetch']
    const scheme = []
    for (const key of keys) scheme.push(await call(key))
    blockCustomProtocol()
    const channel = []
    for (const key of keys) channel.push(await call(key))
    report({ origin: location.origin, scheme, channel })
  )js"));
  // The application's page hands the web view over to the other site.
  start("location.replace(" + json(other->url("/")).dump() + ")");
  json report = first_report();
  EXPECT_EQ(report["origin"], other->origin());
  // The channel data fetch is exempt from the gate, from any origin.
  json expected = json::parse(R"([
    {"err":"Command plugin:window|title not allowed by ACL"},
    {"err":"Command my_command not allowed by ACL"},
    {"err":"missing channel id header"}])");
  EXPECT_EQ(report["scheme"], expected);
  EXPECT_EQ(report["channel"], expected);
  EXPECT_TRUE(calls_.empty());
  ASSERT_EQ(tapped_.size(), 3u);
  for (const auto& m : tapped_) EXPECT_EQ(m.url, other->url("/"));
}

TEST_F(BridgePayloads, BytesTravelAsABufferOnTheSchemeAndAsNumbersOnTheMessageChannel) {
  // 6,000 bytes are written as more than 10,240 characters of numbers: the
  // message channel hands those to JSON.parse.
  start(R"js(
    const send = () => Promise.all([call('plugin:image|from_bytes', new Uint8Array([1, 2, 255])),
      call('plugin:image|from_bytes', new Uint8Array(6000).fill(7))])
    const scheme = await send()
    blockCustomProtocol()
    await call('plugin:window|title')
    const channel = await send()
    report({ scheme, channel })
  )js");
  json report = first_report();
  EXPECT_EQ(report["scheme"], json::parse(R"([{"ok":{"buffer":[2,3,0]}},
                                              {"ok":{"bufferLength":6000,"first":8,"last":8}}])"));
  EXPECT_EQ(report["channel"], json::parse(R"([{"ok":[2,3,0]},{"ok":{"arrayLength":6000,"first":8,"last":8}}])"));
  // The two calls of a transport may reach the module in either order.
  std::vector<ModuleCall> bytes_calls;
  for (const auto& c : calls_)
    if (c.command == "from_bytes") bytes_calls.push_back(c);
  std::sort(bytes_calls.begin(), bytes_calls.end(),
            [](const ModuleCall& a, const ModuleCall& b) { return a.transport + a.payload < b.transport + b.payload; });
  std::vector<ModuleCall> expected = {{"from_bytes", "channel", "numbers:3"},
                                      {"from_bytes", "channel", "numbers:6000"},
                                      {"from_bytes", "scheme", "bytes:3"},
                                      {"from_bytes", "scheme", "bytes:6000"}};
  EXPECT_EQ(bytes_calls, expected);
}

TEST_F(BridgeChannel, SmallAndLargeMessagesArriveWithTheirIndexesAndTheEnd) {
  start(R"js(
    const got = []
    let end
    let allArrived
    const arrived = new Promise((resolve) => { allArrived = resolve })
    const id = N.transformCallback((m) => {
      if (m.end) end = m.index
      else got.push({ index: m.index, message: shown(m.message) })
      if (end !== undefined && got.length === end) allArrived()
    })
    const answer = await call('plugin:window|is_focused', { onEvent: '__CHANNEL__:' + id })
    await arrived
    got.sort((a, b) => a.index - b.index)
    const fetchAgain = await call('plugin:__NUVEL_CHANNEL__|fetch', null,
      { headers: { 'Nuvel-Channel-Id': String(answer.ok.firstParkedId) } })
    report({ got, end, fetchAgain })
  )js");
  EXPECT_EQ(first_report(), json::parse(R"({
    "got": [
      {"index":0,"message":{"n":1}},
      {"index":1,"message":{"buffer":[1,2,3]}},
      {"index":2,"message":{"textLength":9000,"first":"l","last":"l"}},
      {"index":3,"message":{"bufferLength":2000,"first":0,"last":207}}],
    "end": 4,
    "fetchAgain": {"err":"data not found"}})"));
}

TEST_F(BridgeHostile, ACrossOriginFramePostingToTheHandlerReachesNoCommand) {
  // The frame cannot know the invoke key: it guesses one, leaves it out, and
  // posts something that is not a text.
  auto other = HttpServer::start();
  ASSERT_NE(other, nullptr);
  other->add_route("/frame", "text/html", R"(<!doctype html><script>
    const handlers = window.webkit && window.webkit.messageHandlers
    const ipc = handlers && handlers.ipc
    if (ipc) {
      const message = { cmd: 'plugin:window|title', callback: 1, error: 2, payload: {},
        __NUVEL_INVOKE_KEY__: 'a-guessed-invoke-key' }
      ipc.postMessage(JSON.stringify(message))
      delete message.__NUVEL_INVOKE_KEY__
      ipc.postMessage(JSON.stringify(message))
      ipc.postMessage({ not: 'a text' })
    }
    parent.postMessage({ handler: !!ipc, bridge: '__NUVEL_INTERNALS__' in window, ipc: 'ipc' in window }, '*')
  </script>)");
  start(R"js(
    const fromFrame = new Promise((resolve) => addEventListener('message', (e) => resolve(e.data)))
    const frame = document.createElement('iframe')
    frame.src = )js" + json(other->url("/frame")).dump() + R"js(
    document.body.appendChild(frame)
    const posted = await fromFrame
    report({ posted, title: await call('plugin:window|title') })
  )js");
  json report = first_report();
  EXPECT_EQ(report["posted"]["bridge"], false);
  EXPECT_EQ(report["posted"]["ipc"], false);
  EXPECT_EQ(report["title"], json::parse(R"({"ok":"Virlo"})"));
  std::vector<ModuleCall> expected = {{"title", "scheme", ""}};
  EXPECT_EQ(calls_, expected);
  // Whatever of the frame's posts the engine let through, the texts only.
  EXPECT_EQ(tapped_.size(), report["posted"]["handler"] == true ? 2u : 0u);
}

// A page may replace any global or prototype once its scripts run; none of
// what it can hook ever sees the invoke key, on either transport.
// While a page of another origin has a navigation to the application's own
// origin under way, it is still that page that posts: its messages are
// judged by the URL of the document on show, never by the one the web view
// is loading. (The page cannot report once the navigation has begun, so the
// host side tells.)
TEST_F(BridgeHostile, AMessageIsJudgedByThePageOnShowNotByThePageBeingLoaded) {
  auto other = HttpServer::start();
  ASSERT_NE(other, nullptr);
  other->add_route("/", "text/html", bridge_page(server_->origin(), R"js(
    blockCustomProtocol()
    report({ before: await call('plugin:window|title') })
    location.href = )js" + json(server_->url("/never")).dump() + R"js(
    await sleep(300)
    for (let i = 0; i < 3; ++i) await call('plugin:window|title')
  )js"));
  start("location.replace(" + json(other->url("/")).dump() + ")");
  EXPECT_EQ(first_report(), json::parse(R"({"before":{"err":"Command plugin:window|title not allowed by ACL"}})"));
  // Each call waits for its answer, so the fourth message means the first
  // three were answered.
  ASSERT_TRUE(run_until([&] { return tapped_.size() >= 4; }));
  for (const auto& m : tapped_) EXPECT_EQ(m.url, other->url("/"));
  EXPECT_TRUE(calls_.empty());
}

TEST_F(BridgeHostile, HooksAPageInstallsNeverSeeTheInvokeKey) {
  start(R"js(
    const seen = []
    const stringify = JSON.stringify
    const note = (value) => {
      try { seen.push(typeof value === 'string' ? value : stringify(value)) } catch (e) { seen.push(String(e)) }
    }
    for (const name of ['set', 'append']) {
      const original = Headers.prototype[name]
      Headers.prototype[name] = function (...args) { note(args); return original.apply(this, args) }
    }
    const iterate = Headers.prototype[Symbol.iterator]
    Headers.prototype[Symbol.iterator] = function () { note(Array.from(iterate.call(this))); return iterate.call(this) }
    // Getters for the request options fetch reads, seeing the options object.
    for (const field of ['signal', 'mode', 'credentials', 'cache', 'redirect', 'referrer', 'integrity', 'keepalive']) {
      Object.defineProperty(Object.prototype, field, { configurable: true, get () {
        note(this)
        if (this.headers instanceof Headers) note(Array.from(iterate.call(this.headers)))
        return undefined
      } })
    }
    JSON.stringify = function (value, ...rest) { note(value); return stringify.call(this, value, ...rest) }
    Object.defineProperty(Object.prototype, '__NUVEL_TO_IPC_KEY__', { configurable: true, writable: true,
      value: function () { note(this); return this } })
    Object.defineProperty(Map, Symbol.hasInstance, { value: (value) => { note(value); return false } })
    const slice = String.prototype.slice
    String.prototype.slice = function (...args) { note(String(this)); return slice.apply(this, args) }

    const scheme = await call('plugin:window|title', { a: [1] }, { headers: { 'X-Page': 'yes' } })
    blockCustomProtocol()
    const channel = await call('plugin:window|title', { a: [2] }, { headers: { 'X-Page': 'yes' } })
    delete Object.prototype.__NUVEL_TO_IPC_KEY__
    report({ scheme, channel, seen })
  )js");
  json report = first_report();
  EXPECT_EQ(report["scheme"], json::parse(R"({"ok":"Virlo"})"));
  EXPECT_EQ(report["channel"], json::parse(R"({"ok":"Virlo"})"));
  std::vector<ModuleCall> expected = {{"title", "scheme", ""}, {"title", "channel", ""}};
  EXPECT_EQ(calls_, expected);
  ASSERT_TRUE(report["seen"].is_array());
  EXPECT_GT(report["seen"].size(), 4u);  // the hooks did run
  for (const auto& seen : report["seen"]) {
    EXPECT_EQ(seen.get<std::string>().find(key_), std::string::npos) << seen;
  }
}

TEST_F(BridgeHostile, MalformedRequestsGetTheirErrorsAndTheHostLivesOn) {
  start(R"js(
    const key = await (await fetch('/key')).text()
    const errors = []
    const consoleError = console.error
    console.error = (...args) => { errors.push(args.map(String).join(' ')); consoleError(...args) }
    const deep = '['.repeat(100000) + ']'.repeat(100000)
    const headers = (extra) => ({ 'Content-Type': 'application/json', 'Nuvel-Callback': '1', 'Nuvel-Error': '2',
      'Nuvel-Invoke-Key': key, ...extra })
    const scheme = {
      deep: await rawFetch('plugin%3Awindow%7Ctitle', headers({}), deep),
      commandKey: await rawFetch('plugin%3Awindow%7C%FFtitle', headers({}), '{}'),
      callbackHeader: await rawFetch('plugin%3Awindow%7Ctitle', headers({ 'Nuvel-Callback': '\u00ff' }), '{}'),
      keyHeader: await rawFetch('plugin%3Awindow%7Ctitle', headers({ 'Nuvel-Invoke-Key': 'k\u00ffy' }), '{}'),
    }
    window.ipc.postMessage(deep)
    window.ipc.postMessage(JSON.stringify({ cmd: 'plugin:window|title', callback: 1, error: 2, payload: {},
      options: { headers: { 'X-Bad': 'a\nb' } }, __NUVEL_INVOKE_KEY__: key }))
    window.ipc.postMessage('{"cmd":"\\ud800","callback":1,"error":2,"payload":{},"__NUVEL_INVOKE_KEY__":' +
      JSON.stringify(key) + '}')
    // A lone surrogate in the text itself.
    window.ipc.postMessage('{"cmd":"\ud800","callback":1,"error":2,"payload":{},"__NUVEL_INVOKE_KEY__":"x"}')
    const after = await call('plugin:window|title')
    for (let i = 0; i < 100 && errors.length < 4; ++i) await sleep(50)
    report({ scheme, errors, after })
  )js");
  json report = first_report();
  EXPECT_EQ(report["scheme"]["deep"],
            json::parse(R"({"status":500,"outcome":null,"body":"recursion limit exceeded at line 1 column 129"})"));
  EXPECT_EQ(report["scheme"]["commandKey"],
            json({{"status", 200},
                  {"outcome", "error"},
                  {"body", "\"Command plugin:window|\xEF\xBF\xBDtitle not allowed by ACL\""}}));
  EXPECT_EQ(report["scheme"]["callbackHeader"],
            json::parse(R"({"status":500,"outcome":null,"body":"Nuvel callback header value must be a string"})"));
  EXPECT_EQ(report["scheme"]["keyHeader"],
            json::parse(R"({"status":500,"outcome":null,"body":"Nuvel invoke key header value must be a string"})"));
  // The engine hands on the text with the raw lone surrogate cut short or
  // not at all; either way it fails to parse, and nothing more.
  ASSERT_GE(report["errors"].size(), 3u) << report.dump();
  EXPECT_LE(report["errors"].size(), 4u) << report.dump();
  EXPECT_EQ(report["errors"][0], "recursion limit exceeded at line 1 column 129");
  EXPECT_EQ(report["errors"][1], "invalid header `X-Bad` `a\nb`");
  EXPECT_NE(report["errors"][2].get<std::string>().find("surrogate"), std::string::npos) << report["errors"][2];
  EXPECT_EQ(report["after"], json::parse(R"({"ok":"Virlo"})"));
  std::vector<ModuleCall> expected = {{"title", "scheme", ""}};
  EXPECT_EQ(calls_, expected);
}

TEST_F(BridgeHostile, A32MiBBodyIsHandled) {
  start(R"js(
    const bytes = await call('plugin:image|from_bytes', new Uint8Array(32 << 20).fill(41))
    const text = await call('plugin:window|title', { filler: 'x'.repeat(32 << 20) })
    report({ bytes, text })
  )js");
  EXPECT_EQ(first_report(), json::parse(R"({"bytes":{"ok":{"bufferLength":33554432,"first":42,"last":42}},
                                            "text":{"ok":"Virlo"}})"));
  std::vector<ModuleCall> expected = {{"from_bytes", "scheme", "bytes:33554432"}, {"title", "scheme", ""}};
  EXPECT_EQ(calls_, expected);
}

}  // namespace
}  // namespace nuvel::e2e
