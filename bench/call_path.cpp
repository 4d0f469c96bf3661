// The host's cost of one small page call, on the headless backend.
//
// BM_CallPath is the figure that matters: one iteration is one complete call
// through the main web view's real "ipc" scheme handler, from the raw
// request (method, URI, headers, JSON body) to the filled response: parsing,
// the invoke-key check, the permission gate, routing to the module, the
// module's answer and its serialization. The module is a stand-in "window"
// module serving the granted command `title`. The other benchmarks split
// that path into its parts, to show where the time goes.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "nuvel/app/app.h"
#include "nuvel/app/context.h"
#include "nuvel/ipc/invoke_resolver.h"
#include "nuvel/ipc/protocol.h"
#include "nuvel/ipc/request_parser.h"
#include "nuvel/runtime/headless/headless_platform.h"

namespace {

using namespace nuvel;

std::shared_ptr<Plugin> title_module() {
  return NuvelPlugin::Builder("window")
      .invoke_handler([](Invoke& invoke) {
        if (invoke.message.command != "title") return false;
        invoke.resolver.resolve("Virlo");
        return true;
      })
      .build();
}

// A started application with its main web view.
class Host {
 public:
  Host() {
    Builder builder = Builder::make_default([this]() -> Result<std::unique_ptr<platform::Platform>> {
      auto platform = std::make_unique<headless::HeadlessPlatform>();
      platform_ = platform.get();
      return std::unique_ptr<platform::Platform>(std::move(platform));
    });
    builder.module(title_module);
    auto context = generate_context("https://app.virlo.test/");
    if (!context.ok()) return;
    auto app = builder.build(std::move(*context));
    if (!app.ok()) return;
    app_ = std::move(*app);
    app_->start([](const AppHandle&, const RunEvent&) {});
    platform_->run_pending();
    webview_ = platform_->webview_by_label("main");
    if (!webview_) return;
    for (const auto& [scheme, handler] : webview_->attributes().schemes)
      if (scheme == "ipc") ipc_ = handler;
  }

  bool ready() const { return static_cast<bool>(ipc_); }
  const platform::SchemeHandler& ipc() const { return ipc_; }
  headless::HeadlessWebview& webview() { return *webview_; }
  const std::string& invoke_key() { return app_->manager().invoke_key; }

  // The request the page's bridge sends for `window.title()`.
  platform::SchemeRequest title_request() {
    return {"POST",
            "ipc://localhost/plugin%3Awindow%7Ctitle",
            {{"Content-Type", "application/json"},
             {"Origin", "https://app.virlo.test"},
             {"Nuvel-Callback", "3406785841"},
             {"Nuvel-Error", "1209374622"},
             {"Nuvel-Invoke-Key", invoke_key()},
             {"Accept", "*/*"},
             {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)"}},
            {'{', '}'}};
  }

 private:
  headless::HeadlessPlatform* platform_ = nullptr;  // owned by the app's runtime
  std::unique_ptr<App> app_;
  headless::HeadlessWebview* webview_ = nullptr;
  platform::SchemeHandler ipc_;
};

Host& host() {
  static Host* h = new Host();  // outlives every benchmark
  return *h;
}

void BM_CallPath(benchmark::State& state) {
  Host& h = host();
  if (!h.ready()) return state.SkipWithError("no headless application");
  const platform::SchemeRequest request = h.title_request();
  std::optional<platform::SchemeResponse> response;
  for (auto _ : state) {
    platform::SchemeRequest incoming = request;  // what the platform hands over
    response.reset();
    h.ipc()(std::move(incoming), [&response](platform::SchemeResponse r) { response = std::move(r); });
    benchmark::DoNotOptimize(response);
  }
  std::string body = response ? std::string(response->body.begin(), response->body.end()) : "";
  if (!response || response->status != 200 || body != R"("Virlo")")
    state.SkipWithError(("unexpected answer: " + body).c_str());
}
BENCHMARK(BM_CallPath);

// The same call over the message channel: the answer is a script evaluated
// in the page.
void BM_CallPathMessageChannel(benchmark::State& state) {
  Host& h = host();
  if (!h.ready()) return state.SkipWithError("no headless application");
  std::string message = R"({"cmd":"plugin:window|title","callback":3406785841,"error":1209374622,"payload":{},)"
                        R"("options":{"headers":{}},"__NUVEL_INVOKE_KEY__":")" +
                        h.invoke_key() + R"("})";
  for (auto _ : state) {
    h.webview().post_ipc_message(message, "https://app.virlo.test/");
    h.webview().clear_evaluated_scripts();
  }
}
BENCHMARK(BM_CallPathMessageChannel);

// The parts of BM_CallPath.
void BM_ParseSchemeRequest(benchmark::State& state) {
  Host& h = host();
  const platform::SchemeRequest request = h.title_request();
  for (auto _ : state) {
    auto parsed = parse_scheme_request(request);
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_ParseSchemeRequest);

void BM_SchemeAnswer(benchmark::State& state) {
  InvokeResponse response = InvokeResponse::json(R"("Virlo")");
  for (auto _ : state) {
    auto answer = scheme_answer(response);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_SchemeAnswer);

}  // namespace
