// WebContextStore: the WebKit web contexts of the platform, one per distinct
// data directory (the absent directory included), created on first use.
//
// A context is also where WebKit registers custom URL schemes and reports
// downloads, so both live here: each scheme name is registered once per
// context, and every request is routed to the handler table of the web view
// that made it. Scheme requests are answered through a SchemeResponder that
// may be called from any thread; the answer is always given on the main
// thread, and dropped when the web view is gone by then.
//
// Main thread only, except the responders it hands out.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

namespace nuvel::gtk {

class WebContextStore {
 public:
  WebContextStore() = default;
  ~WebContextStore();
  WebContextStore(const WebContextStore&) = delete;
  WebContextStore& operator=(const WebContextStore&) = delete;

  // The context for a data directory. A new one allows automation only when
  // NUVEL_WEBVIEW_AUTOMATION is exactly "true".
  WebKitWebContext* context_for(const std::optional<std::filesystem::path>& data_directory);

  // Registers `scheme` on `context` (once; later calls do nothing), marked
  // CORS-enabled and secure so that pages of any origin can fetch it.
  void register_scheme(WebKitWebContext* context, const std::string& scheme);

  // Routes a proxy for the web views of `context`.
  static void set_proxy(WebKitWebContext* context, const std::string& proxy_url);

 private:
  struct Entry {
    WebKitWebContext* context = nullptr;  // strong reference
    std::set<std::string> schemes;
  };
  std::map<std::optional<std::filesystem::path>, Entry> contexts_;
};

}  // namespace nuvel::gtk
