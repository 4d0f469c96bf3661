// The baseline for the bridge benchmarks: a bare GTK window with a WebKitGTK
// web view that loads the URL given as its only argument, and answers calls
// at once with nothing of the host framework in between.
//
// - The "ipc" scheme (registered as CORS-enabled and secure, as the host
//   registers it): OPTIONS gets the preflight answer; a POST to
//   "/plugin%3Aimage%7Cfrom_bytes" gets its own body back as bytes; any
//   other POST gets the JSON text "Virlo". Every answer carries the headers
//   the host's answers carry.
// - The "ipc" script message handler: reads the "callback" number of the
//   posted JSON text and evaluates window.__bareRunCallback(id, "Virlo").
//
// Quits when the window closes. Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<char> read_body(WebKitURISchemeRequest* request) {
  std::vector<char> body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  char buffer[65536];
  for (;;) {
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    body.insert(body.end(), buffer, buffer + n);
  }
  g_object_unref(stream);
  return body;
}

void answer(WebKitURISchemeRequest* request, const char* content_type, std::vector<char> body, bool preflight) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (preflight) {
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
  } else {
    soup_message_headers_append(headers, "Nuvel-Response", "ok");
    soup_message_headers_append(headers, "Content-Type", content_type);
    webkit_uri_scheme_response_set_content_type(response, content_type);
  }
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Nuvel-Response");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method != nullptr && std::strcmp(method, "OPTIONS") == 0) {
    answer(request, nullptr, {}, true);
    return;
  }
  std::vector<char> body = read_body(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path != nullptr && std::strcmp(path, "/plugin%3Aimage%7Cfrom_bytes") == 0) {
    answer(request, "application/octet-stream", std::move(body), false);
    return;
  }
  static const char kTitle[] = "\"Virlo\"";
  answer(request, "application/json", std::vector<char>(kTitle, kTitle + sizeof kTitle - 1), false);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  const char* field = std::strstr(text, "\"callback\":");
  if (field != nullptr) {
    unsigned long id = std::strtoul(field + std::strlen("\"callback\":"), nullptr, 10);
    std::string script = "window.__bareRunCallback(" + std::to_string(id) + ", \"Virlo\")";
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(data), script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  g_free(text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "ipc", &on_ipc_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
  webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
  g_signal_connect(manager, "script-message-received::ipc", G_CALLBACK(on_message), view);
  webkit_user_content_manager_register_script_message_handler(manager, "ipc");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
