// Emitting events in the real engine: the cost of one delivered listener
// callback when the host emits one event to 1, 10 and 100 listeners of one
// page, and to one listener in each of 10 web views.
//
// One Virlo application on the GTK backend shows a page from a loopback
// server. The page makes its listener callbacks and hands their ids to the
// host (through an application command, since only the `main` window is
// granted the event module), and the host subscribes them. One benchmark
// iteration emits a batch of events and waits until every page has run the
// last callback of the last event, which it acknowledges with one more
// application command; that acknowledgement is spread over the batch.
// "per_callback" is wall time per delivered callback, everything included:
// serialization, the registry walk, the delivery script, the engine's
// evaluation and the page's callback runs.
//
//   tools/with-display build/<dir>/bench/event_emit_bench
#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "nuvel/app/app.h"
#include "nuvel/app/app_manager.h"
#include "nuvel/app/context.h"
#include "nuvel/event/emitter.h"
#include "nuvel/ipc/command_arg.h"
#include "nuvel/runtime/gtk/gtk_platform.h"
#include "nuvel/window/window_builder.h"
#include "support/http_server.h"

namespace {

using namespace nuvel;
using json = nlohmann::ordered_json;

constexpr int kBatch = 50;

// setup(n): drops the page's callbacks, makes n new ones and hands their
// ids to the host. The last callback acknowledges the last event of a batch.
constexpr const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8"><script>
const I = window.__NUVEL_INTERNALS__;
let count = 0;
function setup(n) {
  const handlers = [];
  for (let i = 0; i < n; i++) {
    const last = i === n - 1;
    handlers.push(I.transformCallback((e) => {
      count++;
      if (last && e.payload.last) I.invoke('bench_done', {});
    }));
  }
  I.invoke('bench_ready', { handlers });
}
addEventListener('load', () => I.invoke('bench_loaded', {}));
</script></head><body>event bench</body></html>)";

class Harness {
 public:
  static Harness& get() {
    static Harness* harness = new Harness();  // lives until the process ends
    return *harness;
  }

  // `webviews` pages, each with `listeners` listeners of "bench".
  void configure(int webviews, int listeners) {
    while (static_cast<int>(labels_.size()) < webviews) open_window("bench" + std::to_string(labels_.size()));
    wait([&] { return loaded_ >= static_cast<int>(labels_.size()); });
    Listeners& registry = *app_->manager().listeners;
    for (EventId id : subscribed_) registry.unlisten_js("bench", id);
    subscribed_.clear();
    pages_ = webviews;
    ready_ = 0;
    for (int i = 0; i < webviews; ++i) {
      auto webview = app_->manager().get_webview(labels_[i]);
      (void)webview->eval("setup(" + std::to_string(listeners) + ")");
    }
    wait([&] { return ready_ >= webviews; });
  }

  // Emits `kBatch` events and waits until every page ran its last callback.
  void batch() {
    done_ = 0;
    for (int i = 0; i < kBatch; ++i) {
      Status status = emit(app_->manager(), "bench", json{{"seq", i}, {"last", i == kBatch - 1}});
      if (!status.ok()) fail(status.error().message());
    }
    wait([&] { return done_ >= pages_; });
  }

 private:
  Harness() {
    server_ = e2e::HttpServer::start();
    if (!server_) fail("no loopback server");
    server_->add_route("/", "text/html", kPage);
    Context context = build_context([&] { return generate_context(server_->url("/")); });
    Builder builder = Builder::make_default([] { return gtk::make_platform(); });
    builder.invoke_handler([this](Invoke& invoke) { return on_command(invoke); });
    auto app = builder.build(std::move(context));
    if (!app.ok()) fail(app.error().message());
    app_ = std::move(*app);
    app_->start([](const AppHandle&, const RunEvent&) {});
    labels_.push_back("main");
    // A periodic tick brings a blocking iteration back to check conditions.
    g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  }

  bool on_command(Invoke& invoke) {
    const std::string& command = invoke.message.command;
    if (command == "bench_loaded") {
      ++loaded_;
    } else if (command == "bench_done") {
      ++done_;
    } else if (command == "bench_ready") {
      auto handlers = arg<std::vector<std::uint32_t>>(invoke.message, "handlers");
      if (!handlers.ok()) fail(handlers.error().message());
      for (std::uint32_t handler : *handlers) {
        auto id = app_->manager().listeners->listen_js(invoke.message.webview, "bench", EventTarget::any(), handler);
        if (!id.ok()) fail(id.error().message());
        subscribed_.push_back(*id);
      }
      ++ready_;
    } else {
      return false;
    }
    invoke.resolver.resolve(nullptr);
    return true;
  }

  void open_window(const std::string& label) {
    WindowConfig config;
    config.label = label;
    config.width = 320;
    config.height = 240;
    auto url = Url::parse(server_->url("/"));
    if (!url.ok()) fail(url.error().message());
    config.url.value = WebviewUrl::External{*url};
    auto window = WindowBuilder::from_config(app_->handle(), config);
    if (!window.ok()) fail(window.error().message());
    auto webview = WebviewBuilder::from_config(config);
    if (!webview.ok()) fail(webview.error().message());
    auto created = window->with_webview(std::move(*webview));
    if (!created.ok()) fail(created.error().message());
    labels_.push_back(label);
  }

  template <class F>
  void wait(F done) {
    while (!done())
      if (!app_->iterate(true)) fail("the event loop ended");
  }

  [[noreturn]] static void fail(const std::string& why) {
    std::cerr << "event_emit_bench: " << why << "\n";
    std::_Exit(1);
  }

  std::unique_ptr<e2e::HttpServer> server_;
  std::unique_ptr<App> app_;
  std::vector<std::string> labels_;
  std::vector<EventId> subscribed_;
  int pages_ = 1;
  int loaded_ = 0;
  int ready_ = 0;
  int done_ = 0;
};

void run(benchmark::State& state, int webviews, int listeners) {
  Harness& harness = Harness::get();
  harness.configure(webviews, listeners);
  for (auto _ : state) harness.batch();
  const double callbacks = static_cast<double>(kBatch) * webviews * listeners;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * callbacks));
  state.counters["per_callback"] =
      benchmark::Counter(callbacks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_OnePage(benchmark::State& state) { run(state, 1, static_cast<int>(state.range(0))); }
void BM_TenWebviews(benchmark::State& state) { run(state, 10, 1); }

BENCHMARK(BM_OnePage)->Arg(1)->Arg(10)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenWebviews)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
