// Dispatch on the headless backend: the invoke-key check, the permission
// gate, module routing, argument errors, channels and the channel module.
// Calls enter through the real "ipc" scheme handler of the main web view.
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "event_test_support.h"
#include "nuvel/app/app.h"
#include "nuvel/ipc/command_arg.h"
#include "nuvel/ipc/dispatch.h"
#include "nuvel/ipc/protocol.h"
#include "subprocess.h"
#include "test_app.h"

namespace nuvel {
namespace {

using json = nlohmann::ordered_json;
using testing::TestApp;

// One answer from the scheme handler: the HTTP status, the Nuvel-Response header value ("ok" or
// "error" in these tests, or empty when the header is absent) and the body as text.
struct Answer {
  std::uint16_t status = 0;
  std::string outcome;  // Nuvel-Response
  std::string body;
};

// A stand-in for the window module: serves a few commands the grant allows.
std::shared_ptr<Plugin> test_window_module(std::vector<Channel>* channels) {
  // Builds a plugin named "window". The handler returns true once it has answered a command and
  // false for a name it does not serve, which dispatch then reports as "Command … not found".
  // Channels it receives are copied into the fixture's vector, and those copies keep each channel
  // open.
  return NuvelPlugin::Builder("window")
      .invoke_handler([channels](Invoke& invoke) {
        const std::string& command = invoke.message.command;
        if (command == "title") {
          invoke.resolver.resolve("Virlo");
        } else if (command == "is_maximized") {
          // Reads an optional flag, to show argument handling.
          auto flag = optional_arg<bool>(invoke.message, "flag");
          // The comma expression rejects the call and then returns true, because the call has now
          // been answered.
          if (!flag.ok()) return invoke.resolver.reject_error(flag.error()), true;
          // A null or missing flag reads as false.
          invoke.resolver.resolve(flag->value_or(false));
        } else if (command == "theme") {
          // The "value" key is required, so an empty object or a bytes payload is rejected with
          // the key and command named.
          auto title = arg<std::string>(invoke.message, "value");
          if (!title.ok()) return invoke.resolver.reject_error(title.error()), true;
          invoke.resolver.resolve(nullptr);
        } else if (command == "is_focused") {
          // Parses a "__CHANNEL__:ID" string, and the answer is the channel's numeric id.
          auto channel = channel_arg(invoke.message, "onEvent");
          if (!channel.ok()) return invoke.resolver.reject_error(channel.error()), true;
          channels->push_back(*channel);
          invoke.resolver.resolve(channel->id());
        } else if (command == "inner_size") {
          // The answer is produced later by the callable, so callers have to run the loop until
          // the slot is ready.
          invoke.resolver.respond_async([]() -> Result<json> { return json{{"width", 800}, {"height", 600}}; });
        } else {
          return false;
        }
        return true;
      })
      .build();
}

class Dispatch : public ::testing::Test {
 protected:
  // The module factory captures the fixture, so the channels vector must exist before t is built.
  // Starting the app creates the main web view, whose headless handle is kept for sending
  // requests.
  Dispatch() : t([this](Builder& b) { b.module([this] { return test_window_module(&channels); }); }) {
    t.start();
    webview = t.platform().webview_by_label("main");
  }

  // Sends one call over the custom scheme and waits for its answer.
  std::optional<Answer> call(const std::string& cmd, const std::string& body = "{}",
                             const std::string& origin = "https://app.virlo.test",
                             std::optional<std::string> key = std::nullopt,
                             std::vector<std::pair<std::string, std::string>> extra = {}) {
    // Escapes the command into the URL path, so "plugin:window|title" becomes
    // "plugin%3Awindow%7Ctitle". The string from glib is released with g_free once it has been
    // copied.
    gchar* escaped = g_uri_escape_string(cmd.c_str(), nullptr, false);
    platform::SchemeRequest request{"POST", std::string("ipc://localhost/") + escaped, {}, {body.begin(), body.end()}};
    g_free(escaped);
    // Callback and error ids 11 and 12 fill the required headers. The invoke key defaults to the
    // app's real key unless a test overrides it.
    request.headers = {{"Content-Type", "application/json"},
                       {"Origin", origin},
                       {"Nuvel-Callback", "11"},
                       {"Nuvel-Error", "12"},
                       {"Nuvel-Invoke-Key", key.value_or(t.app().manager().invoke_key)}};
    for (auto& h : extra) request.headers.push_back(h);
    auto slot = webview->send_scheme_request(std::move(request));
    // Drives the app's loop until the answer arrives. If run_until gives up, nullopt lets the
    // caller's assertion report the command.
    if (!t.run_until([&] { return slot->ready(); })) return std::nullopt;
    platform::SchemeResponse response = *slot->get();
    Answer answer{response.status, "", std::string(response.body.begin(), response.body.end())};
    // Only Nuvel-Response is kept, and if it appears more than once the last value wins.
    for (auto& [name, value] : response.headers)
      if (name == "Nuvel-Response") answer.outcome = value;
    return answer;
  }

  // Declared before t, so it is constructed before t's constructor can call the module factory,
  // and destroyed after t.
  std::vector<Channel> channels;
  TestApp t;
  headless::HeadlessWebview* webview = nullptr;
};

// Every answer has status 200, and success or failure shows only in the outcome header and the
// JSON body. The origin must match exactly, except that the explicit default port 443 matches. The
// ACL check comes before routing, so a command that is not granted is refused even if no plugin
// serves it. A granted name that no plugin serves gives "not found", and the channel fetch passes
// the gate from any origin.
TEST_F(Dispatch, GateAndRoutingAnswerEachKindOfKey) {
  struct Case {
    const char* cmd;
    const char* origin;
    const char* outcome;
    const char* body;
  } cases[] = {
      {"plugin:window|title", "https://app.virlo.test", "ok", R"("Virlo")"},
      {"plugin:window|title", "https://app.virlo.test:443", "ok", R"("Virlo")"},
      {"plugin:window|title", "https://evil.example", "error", R"("Command plugin:window|title not allowed by ACL")"},
      {"plugin:window|title", "https://app.virlo.test:8443", "error",
       R"("Command plugin:window|title not allowed by ACL")"},
      {"plugin:window|nope", "https://app.virlo.test", "error", R"("Command plugin:window|nope not allowed by ACL")"},
      {"plugin:window", "https://app.virlo.test", "error", R"("Command plugin:window not allowed by ACL")"},
      {"plugin:window|title|x", "https://app.virlo.test", "error",
       R"("Command plugin:window|title|x not allowed by ACL")"},
      {"plugin:webview|print", "https://app.virlo.test", "error", R"("Command plugin:webview|print not allowed by ACL")"},
      {"plugin:tray|new", "https://app.virlo.test", "error", R"("plugin tray not found")"},
      {"plugin:window|scene_identifier", "https://app.virlo.test", "error", R"("Command scene_identifier not found")"},
      {"my_command", "https://app.virlo.test", "error", R"("Command my_command not found")"},
      {"Plugin:window|is_maximized", "https://app.virlo.test", "error",
       R"("Command Plugin:window|is_maximized not found")"},
      {"my_command", "https://evil.example", "error", R"("Command my_command not allowed by ACL")"},
      {"plugin:__NUVEL_CHANNEL__|fetch", "https://evil.example", "error", R"("missing channel id header")"},
  };
  // Each case goes through the full scheme path with an empty object as the body.
  for (const auto& c : cases) {
    auto answer = call(c.cmd, "{}", c.origin);
    ASSERT_TRUE(answer) << c.cmd;
    EXPECT_EQ(answer->status, 200) << c.cmd;
    EXPECT_EQ(answer->outcome, c.outcome) << c.cmd << " from " << c.origin;
    EXPECT_EQ(answer->body, c.body) << c.cmd << " from " << c.origin;
  }
}

// A request with a wrong invoke key is dropped and never answered, so after running pending work
// the slot is still empty.
TEST_F(Dispatch, AWrongInvokeKeyGetsNoAnswer) {
  platform::SchemeRequest request{"POST", "ipc://localhost/plugin%3Awindow%7Ctitle", {}, {}};
  request.headers = {{"Origin", "https://app.virlo.test"},
                     {"Nuvel-Callback", "1"},
                     {"Nuvel-Error", "2"},
                     {"Nuvel-Invoke-Key", "wrong-key-of-20-char"}};
  auto slot = webview->send_scheme_request(std::move(request));
  t.run_pending();
  EXPECT_FALSE(slot->ready());
  // The key comparison needs equal length as well as equal characters, so a prefix or an extension
  // of the key does not match.
  EXPECT_TRUE(invoke_key_matches("abc", "abc"));
  EXPECT_FALSE(invoke_key_matches("abc", "abd"));
  EXPECT_FALSE(invoke_key_matches("abc", "ab"));
  EXPECT_FALSE(invoke_key_matches("abc", "abcd"));
}

// Argument errors name both the key and the command. A bytes payload cannot supply named keys, a
// null optional falls back to its default, and "__CHANNEL__:+5" reads as channel 5.
TEST_F(Dispatch, ArgumentErrorsNameKeyAndCommand) {
  struct Case {
    const char* cmd;
    const char* body;
    const char* content_type;
    const char* answer;
  } cases[] = {
      {"plugin:window|theme", "{}", "application/json",
       R"("invalid args `value` for command `theme`: command theme missing required key value")"},
      {"plugin:window|theme", "\x01\x02", "application/octet-stream",
       R"("invalid args `value` for command `theme`: command theme expected a value for key value but the IPC call used a bytes payload")"},
      {"plugin:window|is_maximized", R"({"flag":null})", "application/json", "false"},
      {"plugin:window|is_maximized", R"({"flag":true})", "application/json", "true"},
      {"plugin:window|is_focused", R"({"onEvent":"__CHANNEL__:+5"})", "application/json", "5"},
      {"plugin:window|is_focused", R"({"onEvent":"__CHANNEL__:"})", "application/json",
       R"("invalid channel value `__CHANNEL__:`, expected a string in the `__CHANNEL__:ID` format")"},
      {"plugin:window|is_focused", R"({"onEvent":"channel:5"})", "application/json",
       R"("invalid channel value `channel:5`, expected a string in the `__CHANNEL__:ID` format")"},
      {"plugin:window|inner_size", "{}", "application/json", R"({"width":800,"height":600})"},
  };
  for (const auto& c : cases) {
    // The request is built by hand rather than through call(), so each case can set its own
    // Content-Type.
    gchar* escaped = g_uri_escape_string(c.cmd, nullptr, false);
    platform::SchemeRequest request{"POST", std::string("ipc://localhost/") + escaped, {}, {}};
    g_free(escaped);
    std::string body = c.body;
    request.body.assign(body.begin(), body.end());
    request.headers = {{"Content-Type", c.content_type},
                       {"Origin", "https://app.virlo.test"},
                       {"Nuvel-Callback", "1"},
                       {"Nuvel-Error", "2"},
                       {"Nuvel-Invoke-Key", t.app().manager().invoke_key}};
    auto slot = webview->send_scheme_request(std::move(request));
    ASSERT_TRUE(t.run_until([&] { return slot->ready(); })) << c.cmd;
    auto response = *slot->get();
    EXPECT_EQ(std::string(response.body.begin(), response.body.end()), c.answer) << c.cmd << " " << c.body;
  }
}

// arg<uint32_t> accepts integers from 0 to 4294967295. Negative numbers, fractions, 1e300, 2^32
// and numeric strings are all rejected as InvalidArgs.
TEST_F(Dispatch, IntegerArgumentsMustFitTheirType) {
  Webview main = *t.app().manager().get_webview("main");
  struct Case {
    const char* payload;
    bool ok;
  } cases[] = {{R"({"n":7})", true},      {R"({"n":4294967295})", true}, {R"({"n":-1})", false},
               {R"({"n":2.5})", false},   {R"({"n":1e300})", false},     {R"({"n":4294967296})", false},
               {R"({"n":"7"})", false}};
  for (const auto& c : cases) {
    // The message is built directly, without the scheme, to test argument conversion on its own.
    InvokeMessage message{main, t.app().manager().state, "cmd", json::parse(c.payload), {}};
    auto value = arg<std::uint32_t>(message, "n");
    EXPECT_EQ(value.ok(), c.ok) << c.payload;
    if (!value.ok()) {
      EXPECT_EQ(value.error().kind(), ErrorKind::InvalidArgs) << c.payload;
      EXPECT_THAT(value.error().message(), ::testing::StartsWith("invalid args `n` for command `cmd`: "));
    }
  }
}

// OPTIONS is answered at once, with the slot ready before the loop runs and with permissive CORS
// headers. Methods other than POST get 405, and a POST without headers fails first on the missing
// invoke key, with status 500.
TEST_F(Dispatch, SchemeMethodsAndTransportErrors) {
  auto options = webview->send_scheme_request({"OPTIONS", "ipc://localhost/anything", {}, {}});
  ASSERT_TRUE(options->ready());
  EXPECT_EQ(options->get()->status, 200);
  EXPECT_TRUE(options->get()->body.empty());
  EXPECT_THAT(options->get()->headers, ::testing::IsSupersetOf({std::pair<std::string, std::string>(
                                                                    "Access-Control-Allow-Headers", "*"),
                                                                std::pair<std::string, std::string>(
                                                                    "Access-Control-Allow-Origin", "*"),
                                                                std::pair<std::string, std::string>(
                                                                    "Access-Control-Expose-Headers", "Nuvel-Response")}));
  platform::SchemeResponse get = *webview->send_scheme_request({"GET", "ipc://localhost/x", {}, {}})->get();
  EXPECT_EQ(get.status, 405);
  EXPECT_EQ(std::string(get.body.begin(), get.body.end()), "only POST and OPTIONS are allowed");
  platform::SchemeResponse malformed = *webview->send_scheme_request({"POST", "ipc://localhost/x", {}, {}})->get();
  EXPECT_EQ(malformed.status, 500);
  EXPECT_EQ(std::string(malformed.body.begin(), malformed.body.end()), "missing Nuvel-Invoke-Key header");
}

// Calls over the postMessage path are answered by evaluating a script. A wrong invoke key produces
// nothing, an unreadable message logs to the console, and a refused call runs the error callback
// (22 here). Four messages therefore yield three scripts.
TEST_F(Dispatch, MessageChannelAnswersWithAScript) {
  webview->clear_evaluated_scripts();
  json message = {{"cmd", "plugin:window|title"},
                  {"callback", 21},
                  {"error", 22},
                  {"payload", json::object()},
                  {"options", {{"customProtocolIpcBlocked", true}}},
                  {"__NUVEL_INVOKE_KEY__", t.app().manager().invoke_key}};
  // Sent with the real key from the app's origin, so this call succeeds through callback 21.
  webview->post_ipc_message(message.dump(), "https://app.virlo.test/page");
  message["__NUVEL_INVOKE_KEY__"] = "nope";
  webview->post_ipc_message(message.dump(), "https://app.virlo.test/page");
  webview->post_ipc_message("{\"cmd\":1}", "https://app.virlo.test/page");
  message["__NUVEL_INVOKE_KEY__"] = t.app().manager().invoke_key;
  webview->post_ipc_message(message.dump(), "https://evil.example/");
  // Runs the queued work for all four messages before the scripts are counted.
  t.run_pending();
  ASSERT_EQ(webview->evaluated_scripts().size(), 3u);
  EXPECT_EQ(webview->evaluated_scripts()[0], "window.__NUVEL_INTERNALS__.runCallback(21, \"Virlo\")");
  EXPECT_EQ(webview->evaluated_scripts()[1], "console.error(\"invalid type: integer `1`, expected a string\")");
  EXPECT_EQ(webview->evaluated_scripts()[2],
            "window.__NUVEL_INTERNALS__.runCallback(22, \"Command plugin:window|title not allowed by ACL\")");
}

// A text message of up to 8,191 bytes goes inline in the callback script. One of 8,192 bytes is
// parked and fetched by the page with a channel id. Bytes become a Uint8Array buffer, and each
// message, including the final end marker, takes the next index.
TEST_F(Dispatch, ChannelsDeliverSmallMessagesInlineAndLargeOnesThroughFetch) {
  auto answer = call("plugin:window|is_focused", R"({"onEvent":"__CHANNEL__:9"})");
  ASSERT_TRUE(answer && answer->body == "9");
  ASSERT_EQ(channels.size(), 1u);
  webview->clear_evaluated_scripts();

  std::string small = "\"" + std::string(8191 - 2, 's') + "\"";  // 8,191 bytes: inline
  std::string large = "\"" + std::string(8192 - 2, 'l') + "\"";  // 8,192 bytes: parked
  ASSERT_TRUE(channels[0].send(small).ok());
  ASSERT_TRUE(channels[0].send(std::vector<std::uint8_t>{1, 2, 3}).ok());
  ASSERT_TRUE(channels[0].send(large).ok());
  // Dropping the last copy of the channel sends the end message, which gets index 3.
  channels.clear();  // the last copy: the end message follows
  t.run_pending();

  const auto& scripts = webview->evaluated_scripts();
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_EQ(scripts[0], "window.__NUVEL_INTERNALS__.runCallback(9, { message: " + small + ", index: 0 })");
  EXPECT_EQ(scripts[1],
            "window.__NUVEL_INTERNALS__.runCallback(9, { message: new Uint8Array([1,2,3]).buffer, index: 1 })");
  EXPECT_THAT(scripts[2], ::testing::StartsWith("window.__NUVEL_INTERNALS__.invoke('plugin:__NUVEL_CHANNEL__|fetch', "
                                                "null, { headers: { 'Nuvel-Channel-Id': '"));
  EXPECT_THAT(scripts[2], ::testing::HasSubstr("runCallback(9, { message: response, index: 2 })"));
  EXPECT_EQ(scripts[3], "window.__NUVEL_INTERNALS__.runCallback(9, { end: true, index: 3 })");

  // The page fetches the parked body once; another web view that guesses
  // the id cannot take it.
  std::string id = scripts[2].substr(scripts[2].find("'Nuvel-Channel-Id': '") + 21);
  // The line above skipped the 21-character marker "'Nuvel-Channel-Id': '", and this cuts the id
  // off at its closing quote.
  id = id.substr(0, id.find('\''));
  // A parked body is tied to its web view, so the same id sent from "second" is refused.
  event_test::open_window(t, "second");
  headless::HeadlessWebview* owner = webview;
  webview = t.platform().webview_by_label("second");
  auto stolen = call("plugin:__NUVEL_CHANNEL__|fetch", "{}", "https://app.virlo.test", std::nullopt,
                     {{"Nuvel-Channel-Id", id}});
  ASSERT_TRUE(stolen);
  EXPECT_EQ(stolen->body, R"("data not found")");
  // Switches back to the main web view, which owns the parked body.
  webview = owner;
  auto first = call("plugin:__NUVEL_CHANNEL__|fetch", "{}", "https://app.virlo.test", std::nullopt,
                    {{"Nuvel-Channel-Id", id}});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->outcome, "ok");
  EXPECT_EQ(first->body, large);
  // The body is removed once it has been fetched, so a second fetch finds nothing.
  auto second = call("plugin:__NUVEL_CHANNEL__|fetch", "{}", "https://app.virlo.test", std::nullopt,
                     {{"Nuvel-Channel-Id", id}});
  EXPECT_EQ(second->body, R"("data not found")");
}

// Text that an object literal would read differently from JSON ("__proto__"
// keys, which set the prototype, and twice are a syntax error) reaches the
// page through JSON.parse, in channel messages and in channel-call answers.
TEST_F(Dispatch, ProtoKeysReachThePageAsOwnProperties) {
  // JSON text reaches the page wrapped in JSON.parse('…'), so "__proto__" becomes an ordinary own
  // key. The same wrapping applies to channel messages and to channel-call answers.
  auto answer = call("plugin:window|is_focused", R"({"onEvent":"__CHANNEL__:4"})");
  ASSERT_TRUE(answer && answer->body == "4");
  webview->clear_evaluated_scripts();
  ASSERT_TRUE(channels[0].send(std::string(R"({"__proto__":{"admin":true}})")).ok());
  t.run_pending();
  ASSERT_FALSE(webview->evaluated_scripts().empty());
  EXPECT_EQ(webview->evaluated_scripts()[0],
            R"(window.__NUVEL_INTERNALS__.runCallback(4, { message: JSON.parse('{"__proto__":{"admin":true}}'), index: 0 }))");

  for (const char* text : {R"({"__proto__":{"admin":true}})", R"({"__proto__":1,"__proto__":2})"}) {
    // The answer for callback 5 embeds the text unchanged, including the duplicated "__proto__"
    // key.
    EXPECT_EQ(channel_answer_script(InvokeResponse::json(text), 5, 6),
              std::string("window.__NUVEL_INTERNALS__.runCallback(5, JSON.parse('") + text + "'))");
  }
}

// Answering a resolver twice ends the process, so the check runs a separate probe program. It
// expects exit status 101 and the "resolver consumed" line on stderr.
TEST(Resolver, ASecondAnswerEndsTheProcess) {
  testing::ProcessResult r = testing::run_program({testing::test_program("startup_probe"), "answer-twice"});
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.err, "resolver consumed\n");
}

}  // namespace
}  // namespace nuvel
