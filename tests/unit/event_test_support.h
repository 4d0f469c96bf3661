// Helpers of the event bus tests: reading back the delivery scripts a
// headless web view was asked to evaluate, and calling the event module's
// commands through the real "ipc" scheme handler.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "nuvel/app/app.h"
#include "nuvel/event/event_scripts.h"
#include "nuvel/runtime/headless/headless_platform.h"
#include "nuvel/window/window_builder.h"
#include "test_app.h"

namespace nuvel::event_test {

using json = nlohmann::ordered_json;

// One delivery script, taken apart.
struct Delivery {
  std::string event;
  std::string payload_text;  // as written into the script
  json payload;
  std::vector<EventId> ids;
};

inline constexpr std::string_view kDeliveryHead =
    "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && fn({event: '";

inline std::optional<Delivery> parse_delivery(const std::string& script) {
  if (!script.starts_with(kDeliveryHead)) return std::nullopt;
  Delivery d;
  std::size_t name_end = script.find("', payload: ", kDeliveryHead.size());
  if (name_end == std::string::npos) return std::nullopt;
  d.event = script.substr(kDeliveryHead.size(), name_end - kDeliveryHead.size());
  std::size_t payload_start = name_end + std::string_view("', payload: ").size();
  std::size_t ids_start = script.rfind("}, [");
  if (ids_start == std::string::npos || !script.ends_with("]) })()")) return std::nullopt;
  d.payload_text = script.substr(payload_start, ids_start - payload_start);
  d.payload = json::parse(d.payload_text, nullptr, false);
  json ids = json::parse(script.substr(ids_start + 3, script.size() - ids_start - 3 - 6), nullptr, false);
  if (!ids.is_array()) return std::nullopt;
  for (const auto& id : ids) d.ids.push_back(id.get<EventId>());
  return d;
}

// The deliveries a web view was sent since its scripts were last cleared.
inline std::vector<Delivery> deliveries(const headless::HeadlessWebview& webview) {
  std::vector<Delivery> out;
  for (const auto& script : webview.evaluated_scripts())
    if (auto d = parse_delivery(script)) out.push_back(std::move(*d));
  return out;
}

// Scripts other than deliveries (listen scripts).
inline std::vector<std::string> listen_scripts(const headless::HeadlessWebview& webview) {
  std::vector<std::string> out;
  for (const auto& script : webview.evaluated_scripts())
    if (!parse_delivery(script) && script.find(kListenersObjectName) != std::string::npos) out.push_back(script);
  return out;
}

struct Answer {
  std::string outcome;  // Nuvel-Response: "ok" or "error"
  json body;
};

// Sends one call from the page in `webview` and waits for its answer; then
// lets the main thread run what the command posted.
inline std::optional<Answer> call(testing::TestApp& t, headless::HeadlessWebview& webview, const std::string& cmd,
                                  const json& body) {
  gchar* escaped = g_uri_escape_string(cmd.c_str(), nullptr, false);
  std::string text = body.dump();
  platform::SchemeRequest request{"POST", std::string("ipc://localhost/") + escaped, {}, {text.begin(), text.end()}};
  g_free(escaped);
  request.headers = {{"Content-Type", "application/json"},
                     {"Origin", "https://app.virlo.test"},
                     {"Nuvel-Callback", "1"},
                     {"Nuvel-Error", "2"},
                     {"Nuvel-Invoke-Key", t.app().manager().invoke_key}};
  auto slot = webview.send_scheme_request(std::move(request));
  if (!t.run_until([&] { return slot->ready(); })) return std::nullopt;
  t.run_pending();
  platform::SchemeResponse response = *slot->get();
  Answer answer;
  answer.body = json::parse(std::string(response.body.begin(), response.body.end()), nullptr, false);
  for (auto& [name, value] : response.headers)
    if (name == "Nuvel-Response") answer.outcome = value;
  return answer;
}

// Creates one more window with a web view of the same label.
inline void open_window(testing::TestApp& t, const std::string& label) {
  WindowConfig config;
  config.label = label;
  auto window = WindowBuilder::from_config(t.handle(), config);
  ASSERT_TRUE(window.ok());
  auto webview = WebviewBuilder::from_config(config);
  ASSERT_TRUE(webview.ok());
  auto created = window->with_webview(std::move(*webview));
  ASSERT_TRUE(created.ok()) << created.error().message();
}

}  // namespace nuvel::event_test
