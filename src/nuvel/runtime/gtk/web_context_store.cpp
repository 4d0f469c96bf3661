/*
 * Keeps one WebKit web context per data directory and wires each one to custom scheme handling and
 * to downloads. A scheme request is routed to the handler of the web view that made it; that
 * handler may answer from any thread, and PendingAnswer carries the answer back to the main thread
 * before giving WebKit a response built around the body. A download from a web view with a
 * download handler gets a DownloadState attached to the download object, which reports the
 * destination choice and the final outcome to that handler. context_for() creates contexts on
 * first use, and the store drops them, with their download-started handlers, when it dies.
 */
#include "nuvel/runtime/gtk/web_context_store.h"

#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "nuvel/runtime/gtk/gtk_native_webview.h"
#include "nuvel/runtime/gtk/gtk_signal.h"
#include "nuvel/runtime/gtk/read_stream.h"

namespace nuvel::gtk {

namespace {

// ---------------------------------------------------------------------------
// Scheme requests.

platform::SchemeRequest read_request(WebKitURISchemeRequest* request) {
  // The request is copied into plain values: a missing method counts as GET, headers keep their
  // order, and a body, when present, is read to its end before its stream reference is dropped.
  platform::SchemeRequest out;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  out.method = method != nullptr ? method : "GET";
  out.uri = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) out.headers.emplace_back(name, value);
  }
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    read_stream(body, out.body);
    g_object_unref(body);
  }
  return out;
}

// One request waiting for its answer. Holds a reference to the request until
// it is answered or dropped, and a weak reference to its web view to learn
// whether anyone is still there to answer.
class PendingAnswer : public std::enable_shared_from_this<PendingAnswer> {
 public:
  // Built on the main thread inside on_scheme_request, so the recorded id is the thread that the
  // destructor and answer() compare against. The request gets its own strong reference; the web
  // view gets only a weak one, so a closed view is not kept alive.
  PendingAnswer(WebKitURISchemeRequest* request, WebKitWebView* view)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), main_thread_(std::this_thread::get_id()) {
    g_weak_ref_init(&view_, view);
  }

  ~PendingAnswer() {
    g_weak_ref_clear(&view_);
    // The last responder copy may die on a worker; WebKit objects are
    // released on the main thread.
    if (std::this_thread::get_id() == main_thread_) {
      g_object_unref(request_);
    } else {
      // From a worker, the unref is posted to GLib's default main context, which is the platform
      // loop, and it runs there on a later iteration.
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer request) -> gboolean {
            g_object_unref(request);
            return G_SOURCE_REMOVE;
          },
          request_, nullptr);
    }
  }

  void answer(platform::SchemeResponse response) {
    // Only the first answer counts: a later or concurrent call finds the flag already set and
    // returns without effect.
    if (answered_.exchange(true)) return;  // answered already
    if (std::this_thread::get_id() == main_thread_) {
      finish(response);
      return;
    }
    // The Job's shared_ptr keeps this PendingAnswer, and with it the request, alive until the idle
    // callback has run; the destroy notify then deletes the Job. shared_from_this works because
    // on_scheme_request makes every PendingAnswer with make_shared.
    struct Job {
      std::shared_ptr<PendingAnswer> pending;
      platform::SchemeResponse response;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* job = static_cast<Job*>(data);
          job->pending->finish(job->response);
          return G_SOURCE_REMOVE;
        },
        new Job{shared_from_this(), std::move(response)}, [](gpointer data) { delete static_cast<Job*>(data); });
  }

 private:
  // Main thread.
  void finish(platform::SchemeResponse& response) {
    // g_weak_ref_get returns a new strong reference or null. The view must also still map to a
    // GtkNativeWebview, so a view that outlived its GtkNativeWebview counts as gone. A request
    // left unanswered this way is only released by the destructor.
    auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&view_));
    const bool alive = view != nullptr && GtkNativeWebview::from_view(view) != nullptr;
    if (view != nullptr) g_object_unref(view);
    if (!alive) return;  // the page that asked is gone

    // The engine reads the answer's bytes later, in steps; it gets the body
    // itself rather than a copy, released with the last reference.
    const std::size_t size = response.body.size();
    // The size is read before the move, which leaves response.body empty. GBytes deletes the heap
    // vector through its free function once the stream and WebKit drop their references, so the
    // unrefs below release only this function's own references.
    auto* owned = new std::vector<std::uint8_t>(std::move(response.body));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), size, [](gpointer data) {
      delete static_cast<std::vector<std::uint8_t>*>(data);
    }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    // soup_status_get_phrase supplies the standard reason phrase for the code, such as "Not Found"
    // for 404.
    webkit_uri_scheme_response_set_status(answer, response.status, soup_status_get_phrase(response.status));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
      // The Content-Type header is matched regardless of case; besides going into the headers, it
      // also sets the response's content type.
      if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
        webkit_uri_scheme_response_set_content_type(answer, value.c_str());
      }
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request_, answer);
    g_object_unref(answer);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  WebKitURISchemeRequest* request_;  // strong reference, released on the main thread
  GWeakRef view_;
  std::atomic<bool> answered_{false};
  std::thread::id main_thread_;
};

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  GtkNativeWebview* owner = view != nullptr ? GtkNativeWebview::from_view(view) : nullptr;
  const char* scheme = webkit_uri_scheme_request_get_scheme(request);
  // The handler is looked up on the web view that made the request, by the request's scheme, not
  // on the context that received it.
  const platform::SchemeHandler* found = owner != nullptr ? owner->scheme_handler(scheme) : nullptr;
  if (found == nullptr) {
    // Another web view of the same context registered the scheme; this one
    // does not answer it.
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no handler for the %s scheme", scheme);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // A copy: the handler may close the web view that owns the original.
  platform::SchemeHandler handler = *found;
  auto pending = std::make_shared<PendingAnswer>(request, view);
  // The responder lambda holds the shared PendingAnswer, so it lives as long as any copy of the
  // responder. The request stays open until one copy answers or every copy is dropped.
  handler(read_request(request), [pending](platform::SchemeResponse response) { pending->answer(std::move(response)); });
}

// ---------------------------------------------------------------------------
// Downloads.

constexpr const char* kDownloadKey = "nuvel-download";

// Per-download state owned by the download object: the handler copied from the web view when the
// download started, the source URL, and whether "failed" has fired.
struct DownloadState {
  std::function<bool(platform::DownloadEvent&)> handler;
  std::string url;
  bool failed = false;
};

std::string path_from_uri(const char* uri) {
  if (uri == nullptr) return {};
  gchar* path = g_filename_from_uri(uri, nullptr, nullptr);
  std::string out = path != nullptr ? path : "";
  g_free(path);
  return out;
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, DownloadState* state) {
  const char* base = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // The proposed destination is the user's download directory, or the home directory when there is
  // none, joined with WebKit's suggested name or "download". The handler sees it in the event and
  // may change it before it is applied.
  std::filesystem::path dir = base != nullptr ? base : g_get_home_dir();
  platform::DownloadEvent event;
  event.kind = platform::DownloadEvent::Kind::Requested;
  event.url = state->url;
  event.destination = dir / (suggested != nullptr ? suggested : "download");
  // A false result cancels the download. Returning TRUE in either case stops any other
  // decide-destination handler from choosing a destination.
  if (!state->handler(event)) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // The destination is handed to WebKit as a file URI; if the path cannot be converted, no
  // destination is set.
  gchar* uri = g_filename_to_uri(event.destination.c_str(), nullptr, nullptr);
  if (uri != nullptr) webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_download_failed(WebKitDownload*, GError*, DownloadState* state) { state->failed = true; }

void on_download_finished(WebKitDownload* download, DownloadState* state) {
  platform::DownloadEvent event;
  event.kind = platform::DownloadEvent::Kind::Finished;
  event.url = state->url;
  event.destination = path_from_uri(webkit_download_get_destination(download));
  // Success is false when "failed" fired on this download before "finished".
  event.success = !state->failed;
  state->handler(event);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  GtkNativeWebview* owner = view != nullptr ? GtkNativeWebview::from_view(view) : nullptr;
  // Downloads are tracked only when they come from a known web view that has a download handler.
  if (owner == nullptr || !owner->download_handler()) return;  // the engine's default handling
  auto* state = new DownloadState{owner->download_handler(), {}, false};
  if (WebKitURIRequest* request = webkit_download_get_request(download)) {
    state->url = webkit_uri_request_get_uri(request);
  }
  // The state is freed when the download object is finalized. This keeps the raw pointer given to
  // the three signal handlers below valid for as long as they can fire.
  g_object_set_data_full(G_OBJECT(download), kDownloadKey, state,
                         [](gpointer data) { delete static_cast<DownloadState*>(data); });
  connect_signal(download, "decide-destination", &on_decide_destination, state);
  connect_signal(download, "failed", &on_download_failed, state);
  connect_signal(download, "finished", &on_download_finished, state);
}

}  // namespace

WebContextStore::~WebContextStore() {
  for (auto& [directory, entry] : contexts_) {
    // Only the handlers connected with this store as their data, which is the download-started
    // one, are disconnected before the store drops its reference to the context.
    g_signal_handlers_disconnect_by_data(entry.context, this);
    g_object_unref(entry.context);
  }
}

WebKitWebContext* WebContextStore::context_for(const std::optional<std::filesystem::path>& data_directory) {
  // Lookup uses the directory exactly as given. An absent directory is its own key, so all callers
  // without one share a single default context.
  auto it = contexts_.find(data_directory);
  if (it != contexts_.end()) return it->second.context;

  WebKitWebContext* context = nullptr;
  if (data_directory) {
    const std::string base = data_directory->string();
    // A directory of /tmp/app gives base data in /tmp/app and the cache in /tmp/app/cache.
    const std::string cache = (*data_directory / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
  } else {
    context = webkit_web_context_new();
  }
  const char* automation = std::getenv("NUVEL_WEBVIEW_AUTOMATION");
  // Automation is allowed only when the variable is exactly "true"; any other value, or none,
  // leaves it off.
  if (automation != nullptr && std::strcmp(automation, "true") == 0) {
    webkit_web_context_set_automation_allowed(context, TRUE);
  }
  connect_signal(context, "download-started", &on_download_started, this);
  contexts_.emplace(data_directory, Entry{context, {}});
  return context;
}

void WebContextStore::register_scheme(WebKitWebContext* context, const std::string& scheme) {
  for (auto& [directory, entry] : contexts_) {
    if (entry.context != context) continue;
    // If the scheme is already registered on this context, the function returns here, so WebKit
    // registration and the security settings happen once per context. A context this store did not
    // create is ignored.
    if (!entry.schemes.insert(scheme).second) return;
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &on_scheme_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // The scheme is marked CORS-enabled and secure, so its pages can make cross-origin requests
    // and count as secure origins.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    return;
  }
}

void WebContextStore::set_proxy(WebKitWebContext* context, const std::string& proxy_url) {
  // The proxy is set on the context's website data manager, so it applies to every web view that
  // shares the context; no hosts are excluded.
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy_url.c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context),
                                                         WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
}

}  // namespace nuvel::gtk
