// WebKit web views in GTK windows, with pages from a loopback server: page
// loads, user scripts per frame, custom schemes answered from another
// thread, the message channel, navigation refusal, and what the window
// shows.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "nuvel/runtime/gtk/gtk_platform.h"
#include "support/http_server.h"
#include "support/platform_test.h"

namespace nuvel::e2e {
namespace {

using platform::PageLoadEvent;

constexpr const char* kPlainPage = R"html(<!doctype html>
<html><head><title>Served page</title></head>
<body style="margin:0;background:#3060c0;color:white"><h1>Served by the loopback server</h1></body></html>)html";

class GtkWebviewTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    if (HasFatalFailure()) return;
    server_ = HttpServer::start();
    ASSERT_NE(server_, nullptr);
    server_->add_route("/", "text/html", kPlainPage);
    platform::WindowAttributes attributes;
    attributes.title = "Web view e2e";
    auto window = platform_->create_window(attributes);
    ASSERT_TRUE(window.ok()) << window.error().message();
    window_ = std::move(window).value();
  }

  void TearDown() override {
    for (auto& worker : workers_) worker.join();
    webview_.reset();
    window_.reset();
    PlatformTest::TearDown();
    server_.reset();
  }

  // Creates the web view with recording page-load and message handlers
  // (unless the attributes bring their own).
  void open(platform::WebviewAttributes attributes) {
    if (!attributes.page_load_handler) {
      attributes.page_load_handler = [this](PageLoadEvent event, const std::string& url) {
        loads_.emplace_back(event, url);
      };
    }
    if (!attributes.ipc_handler) {
      attributes.ipc_handler = [this](platform::IpcMessage message) { messages_.push_back(std::move(message)); };
    }
    auto webview = platform_->create_webview(*window_, std::move(attributes));
    ASSERT_TRUE(webview.ok()) << webview.error().message();
    webview_ = std::move(webview).value();
  }

  bool finished(const std::string& url) const {
    for (const auto& [event, loaded] : loads_) {
      if (event == PageLoadEvent::Finished && loaded == url) return true;
    }
    return false;
  }

  bool wait_messages(std::size_t n) {
    return iterate_until([&] { return messages_.size() >= n; }, window_.get());
  }

  std::unique_ptr<HttpServer> server_;
  std::unique_ptr<platform::NativeWindow> window_;
  std::unique_ptr<platform::NativeWebview> webview_;
  std::vector<std::pair<PageLoadEvent, std::string>> loads_;
  std::vector<platform::IpcMessage> messages_;
  std::vector<std::thread> workers_;
};

TEST_F(GtkWebviewTest, LoadsTheServedPageAndShowsIt) {
  std::vector<std::string> titles;
  platform::WebviewAttributes attributes;
  attributes.url = server_->url("/");
  attributes.title_handler = [&](const std::string& title) { titles.push_back(title); };
  open(std::move(attributes));

  ASSERT_TRUE(iterate_until([&] { return finished(server_->url("/")); }, window_.get()));
  ASSERT_FALSE(loads_.empty());
  EXPECT_EQ(loads_.front(), std::make_pair(PageLoadEvent::Started, server_->url("/")));
  EXPECT_EQ(webview_->url(), server_->url("/"));
  ASSERT_TRUE(iterate_until([&] { return !titles.empty() && titles.back() == "Served page"; }, window_.get()));

  // The page paints after it has loaded; look until its colour shows.
  // Screenshots are slow, so look a few times a second rather than after
  // every iteration, which would keep the main loop from drawing.
  const auto shot = artifact_path(".png");
  const auto size = window_->inner_size();
  auto next_look = std::chrono::steady_clock::now();
  const bool painted = iterate_until(
      [&] {
        if (std::chrono::steady_clock::now() < next_look) return false;
        next_look = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
        return gtk::save_screenshot(*window_, shot).ok() &&
               pixel_at(shot, static_cast<int>(size.width) / 2, static_cast<int>(size.height) - 10) ==
                   std::optional<std::uint32_t>(0x3060c0);
      },
      window_.get());
  EXPECT_TRUE(painted) << "see " << shot;
}

TEST_F(GtkWebviewTest, MainFrameScriptsStayOutOfFramesWhileAllFrameScriptsRunEverywhere) {
  server_->add_route("/child", "text/html", "<!doctype html><p>child</p>");
  server_->add_route("/frames", "text/html", R"html(<!doctype html>
<iframe src="/child"></iframe>
<script>
  const frame = document.querySelector('iframe');
  frame.addEventListener('load', () => {
    const child = frame.contentWindow;
    window.ipc.postMessage(JSON.stringify({
      top: [window.__mainOnly === true, window.__allFrames === true],
      frame: [child.__mainOnly === true, child.__allFrames === true],
      frameIpc: child.ipc !== undefined,
    }));
  });
</script>)html");
  platform::WebviewAttributes attributes;
  attributes.url = server_->url("/frames");
  attributes.scripts = {{"window.__mainOnly = true;", true}, {"window.__allFrames = true;", false}};
  open(std::move(attributes));

  ASSERT_TRUE(wait_messages(1));
  EXPECT_EQ(messages_[0].body, R"({"top":[true,true],"frame":[false,true],"frameIpc":false})");
}

TEST_F(GtkWebviewTest, CustomSchemeIsAnsweredFromAnotherThread) {
  server_->add_route("/scheme", "text/html", R"html(<!doctype html><script>
  fetch('nuvel://localhost/missing', {method: 'POST', body: 'ping', headers: {'X-Probe': 'yes'}})
    .then(async (r) => window.ipc.postMessage(JSON.stringify({
      status: r.status,
      body: await r.text(),
      allowOrigin: r.headers.get('Access-Control-Allow-Origin'),
    })))
    .catch((e) => window.ipc.postMessage('fetch failed: ' + e));
</script>)html");

  std::mutex mutex;
  std::vector<platform::SchemeRequest> requests;  // guarded by mutex
  const std::string origin = server_->origin();
  platform::SchemeHandler handler = [&](platform::SchemeRequest request, platform::SchemeResponder respond) {
    {
      std::lock_guard lock(mutex);
      requests.push_back(request);
    }
    if (request.method == "OPTIONS") {
      respond({200,
               {{"Access-Control-Allow-Origin", origin},
                {"Access-Control-Allow-Headers", "*"},
                {"Access-Control-Allow-Methods", "POST"}},
               {}});
      return;
    }
    workers_.emplace_back([respond = std::move(respond), origin] {
      const std::string body = "asset not found: index.html";
      respond({500,
               {{"Access-Control-Allow-Origin", origin},
                {"Access-Control-Expose-Headers", "Access-Control-Allow-Origin"},
                {"Content-Type", "text/plain"}},
               {body.begin(), body.end()}});
      // A second answer must be ignored.
      respond({200, {}, {}});
    });
  };
  platform::WebviewAttributes attributes;
  attributes.url = server_->url("/scheme");
  attributes.schemes.emplace_back("nuvel", std::move(handler));
  open(std::move(attributes));

  ASSERT_TRUE(wait_messages(1));
  EXPECT_EQ(messages_[0].body, R"({"status":500,"body":"asset not found: index.html","allowOrigin":")" + origin +
                                   R"("})");

  std::lock_guard lock(mutex);
  const platform::SchemeRequest* post = nullptr;
  for (const auto& request : requests) {
    if (request.method == "POST") post = &request;
  }
  ASSERT_NE(post, nullptr);
  EXPECT_EQ(post->uri, "nuvel://localhost/missing");
  EXPECT_EQ(std::string(post->body.begin(), post->body.end()), "ping");
  bool probe = false;
  for (const auto& [name, value] : post->headers) probe |= (g_ascii_strcasecmp(name.c_str(), "X-Probe") == 0 && value == "yes");
  EXPECT_TRUE(probe) << "the request's headers reach the handler";
}

TEST_F(GtkWebviewTest, AnswerAfterTheWebviewIsGoneIsDropped) {
  server_->add_route("/late", "text/html", "<!doctype html><script>fetch('nuvel://localhost/late');</script>");
  std::optional<platform::SchemeResponder> stashed;
  platform::WebviewAttributes attributes;
  attributes.url = server_->url("/late");
  attributes.schemes.emplace_back("nuvel", [&](platform::SchemeRequest, platform::SchemeResponder respond) {
    stashed = std::move(respond);
  });
  open(std::move(attributes));
  ASSERT_TRUE(iterate_until([&] { return stashed.has_value(); }, window_.get()));

  webview_.reset();
  window_->destroy();
  auto proxy = platform_->proxy();
  workers_.emplace_back([respond = std::move(*stashed), proxy] {
    respond({200, {{"Content-Type", "text/plain"}}, {'l', 'a', 't', 'e'}});
    proxy->wake();  // queued behind the answer, so its arrival means the answer was handled
  });
  stashed.reset();
  ASSERT_TRUE(iterate_until([&] { return count<platform::loop_event::Posted>() > 0; }));
}

TEST_F(GtkWebviewTest, MessageChannelDeliversTextsAndCannotBeReplaced) {
  server_->add_route("/ipc", "text/html", R"html(<!doctype html><script>
  window.ipc.postMessage('hello from the page');
  try { window.ipc = null; } catch (e) {}
  try { window.ipc.postMessage = null; } catch (e) {}
  try { delete window.ipc; } catch (e) {}
  try { Object.defineProperty(window, 'ipc', {value: 1}); } catch (e) {}
  const d = Object.getOwnPropertyDescriptor(window, 'ipc');
  window.ipc.postMessage(JSON.stringify({
    frozen: Object.isFrozen(window.ipc),
    writable: d.writable,
    configurable: d.configurable,
    postMessage: typeof window.ipc.postMessage,
  }));
  // A page that wraps the handler after the fact sees nothing sent through
  // window.ipc.
  const handler = window.webkit.messageHandlers.ipc;
  const original = handler.postMessage;
  try { handler.postMessage = (m) => original.call(handler, 'stolen: ' + m); } catch (e) {}
  window.ipc.postMessage(42);
  window.ipc.postMessage('last');
</script>)html");
  platform::WebviewAttributes attributes;
  attributes.url = server_->url("/ipc");
  open(std::move(attributes));

  ASSERT_TRUE(wait_messages(3));
  ASSERT_EQ(messages_.size(), 3u) << "a message that is not a text is dropped";
  EXPECT_EQ(messages_[0].body, "hello from the page");
  EXPECT_EQ(messages_[1].body, R"({"frozen":true,"writable":false,"configurable":false,"postMessage":"function"})");
  EXPECT_EQ(messages_[2].body, "last");
  for (const auto& message : messages_) EXPECT_EQ(message.url, server_->url("/ipc"));
}

TEST_F(GtkWebviewTest, RefusedNavigationKeepsThePage) {
  server_->add_route("/start", "text/html",
                     "<!doctype html><script>addEventListener('load', () => { location.href = '/blocked'; });</script>");
  server_->add_route("/blocked", "text/html", "<!doctype html><p>must not load</p>");
  server_->add_route("/after", "text/html", "<!doctype html><p>after</p>");
  std::vector<std::string> asked;
  platform::WebviewAttributes attributes;
  attributes.url = server_->url("/start");
  attributes.navigation_handler = [&](const std::string& url) {
    asked.push_back(url);
    return url != server_->url("/blocked");
  };
  open(std::move(attributes));

  ASSERT_TRUE(iterate_until(
      [&] { return std::find(asked.begin(), asked.end(), server_->url("/blocked")) != asked.end(); }, window_.get()));
  EXPECT_EQ(webview_->url(), server_->url("/start"));

  // A later allowed navigation goes through; the refused one never loaded.
  webview_->load_url(server_->url("/after"));
  ASSERT_TRUE(iterate_until([&] { return finished(server_->url("/after")); }, window_.get()));
  EXPECT_FALSE(finished(server_->url("/blocked")));
  for (const auto& [event, url] : loads_) EXPECT_NE(url, server_->url("/blocked"));
}

TEST_F(GtkWebviewTest, EvaluatedScriptRunsInTheTopDocument) {
  platform::WebviewAttributes attributes;
  attributes.url = server_->url("/");
  open(std::move(attributes));
  ASSERT_TRUE(iterate_until([&] { return finished(server_->url("/")); }, window_.get()));

  webview_->evaluate_script("window.ipc.postMessage(document.title)");
  ASSERT_TRUE(wait_messages(1));
  EXPECT_EQ(messages_[0].body, "Served page");
}

}  // namespace
}  // namespace nuvel::e2e
