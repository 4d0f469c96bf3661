/*
 * Runs a loopback test server built on libsoup on its own thread. start() creates a private GLib
 * context and loop, spawns the thread and blocks on a promise until that thread says whether it is
 * listening; the port it recorded is then read by the other members without a lock. Routes and
 * reports sit behind one mutex shared by request handling on the server thread and callers on any
 * other thread. The destructor quits the loop through an idle source on the server's context,
 * joins the thread and frees the loop and context.
 */
#include "support/http_server.h"

#include <libsoup/soup.h>

#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <string_view>
#include <utility>
#include <vector>

namespace nuvel::e2e {

struct HttpServer::Impl {
  struct Route {
    std::string content_type;
    std::string body;
  };

  std::mutex mutex;
  std::map<std::string, Route> routes;  // guarded by mutex
  std::vector<std::string> reports;      // guarded by mutex

  std::thread thread;
  GMainContext* context = nullptr;  // the server thread's; set before start() returns
  GMainLoop* loop = nullptr;
  // Written by the server thread before the promise is set and only read after start() has its
  // result.
  std::uint16_t port = 0;

  static void on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // The lock is held for the whole handler, covering both the reports write and the routes
    // lookup.
    std::lock_guard lock(self->mutex);
    if (std::string_view(path) == "/report") {
      // Pages of any origin may report, so tests can hear from all of them.
      SoupMessageBody* body = soup_server_message_get_request_body(message);
      GBytes* bytes = soup_message_body_flatten(body);
      gsize size = 0;
      const char* data_ptr = static_cast<const char*>(g_bytes_get_data(bytes, &size));
      // Only POST bodies are recorded; other methods, such as a CORS preflight OPTIONS, still get
      // the 204 with the allow headers.
      if (std::string_view(soup_server_message_get_method(message)) == "POST")
        self->reports.emplace_back(data_ptr ? data_ptr : "", size);
      g_bytes_unref(bytes);
      SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
      soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
      soup_message_headers_replace(headers, "Access-Control-Allow-Headers", "*");
      soup_server_message_set_status(message, SOUP_STATUS_NO_CONTENT, nullptr);
      return;
    }
    if (std::string_view(path) == "/never") {
      // The message is paused and never resumed, so the request stays unanswered until the server
      // is disconnected.
      soup_server_message_pause(message);
      return;
    }
    auto it = self->routes.find(path);
    if (it == self->routes.end()) {
      soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
      return;
    }
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    // SOUP_MEMORY_COPY copies the body, so a later add_route for the same path does not touch a
    // response already set.
    soup_server_message_set_response(message, it->second.content_type.c_str(), SOUP_MEMORY_COPY,
                                     it->second.body.data(), it->second.body.size());
  }

  void run(std::promise<bool>& ready) {
    // Making the context thread-default makes the server attach its sources there, so only this
    // thread's loop dispatches them.
    g_main_context_push_thread_default(context);
    SoupServer* server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server, nullptr, &Impl::on_request, this, nullptr);
    GError* error = nullptr;
    bool listening = soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error) != FALSE;
    if (listening) {
      GSList* uris = soup_server_get_uris(server);
      if (uris != nullptr) port = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
      g_slist_free_full(uris, [](gpointer uri) { g_uri_unref(static_cast<GUri*>(uri)); });
      // Listening without a readable port still counts as failure, since origin() and url() would
      // be unusable.
      listening = port != 0;
    }
    if (error != nullptr) g_error_free(error);
    // This releases start(); `ready` lives on start()'s stack and is not used after this.
    ready.set_value(listening);
    // On failure the loop never runs, so the thread cleans up and ends at once, and start() joins
    // it.
    if (listening) g_main_loop_run(loop);
    // Runs on this thread after the loop quits, before the context is popped.
    soup_server_disconnect(server);
    g_object_unref(server);
    g_main_context_pop_thread_default(context);
  }
};

std::unique_ptr<HttpServer> HttpServer::start() {
  auto impl = std::make_unique<Impl>();
  impl->context = g_main_context_new();
  impl->loop = g_main_loop_new(impl->context, FALSE);
  std::promise<bool> ready;
  std::future<bool> listening = ready.get_future();
  Impl* raw = impl.get();
  // `ready` is captured by reference: start() does not return before listening.get() returns,
  // which happens only after run() has set the value.
  impl->thread = std::thread([raw, &ready] { raw->run(ready); });
  // On failure the thread ends by itself, so it is joined, the loop and context are freed here,
  // and null is returned.
  if (!listening.get()) {
    impl->thread.join();
    g_main_loop_unref(impl->loop);
    g_main_context_unref(impl->context);
    return nullptr;
  }
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() {
  // Quit from inside the server's own context: an idle source attached
  // there is safe from this thread and runs on the server thread.
  GSource* quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      impl_->loop, nullptr);
  // Attaching the source wakes the server's context, so the quit runs even when that context is
  // idle.
  g_source_attach(quit, impl_->context);
  g_source_unref(quit);
  // The join waits for run() to disconnect and free the server before the loop and context are
  // freed.
  impl_->thread.join();
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
}

void HttpServer::add_route(std::string path, std::string content_type, std::string body) {
  std::lock_guard lock(impl_->mutex);
  // Adding the same path again replaces its route.
  impl_->routes[std::move(path)] = Impl::Route{std::move(content_type), std::move(body)};
}

std::vector<std::string> HttpServer::reports() const {
  std::lock_guard lock(impl_->mutex);
  // Returns a copy taken under the lock, so callers can use it while new reports arrive.
  return impl_->reports;
}

std::uint16_t HttpServer::port() const { return impl_->port; }

// Built from the stored port; the host is fixed because the server listens on IPv4 loopback only.
std::string HttpServer::origin() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::string HttpServer::url(std::string_view path) const { return origin() + std::string(path); }

}  // namespace nuvel::e2e
