// GtkNativeWebview: a NativeWebview backed by a WebKitWebView placed in a
// GtkNativeWindow.
//
// It installs the message channel (`window.ipc.postMessage`, delivered to the
// "ipc" script message handler), the user scripts, and the hooks of the
// attributes: navigation and new-window decisions, page loads, title
// changes, downloads (through its context) and file drag and drop. Custom
// scheme requests reach it through the WebContextStore, which looks the web
// view up with from_view().
//
// The object keeps a reference to its WebKitWebView; when the window goes
// away first, the web view is marked dead and its operations do nothing.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "nuvel/result.h"
#include "nuvel/runtime/platform.h"

typedef struct _WebKitWebView WebKitWebView;

namespace nuvel::gtk {

class GtkNativeWindow;
class WebContextStore;

class GtkNativeWebview final : public platform::NativeWebview {
 public:
  static Result<std::unique_ptr<GtkNativeWebview>> create(WebContextStore& contexts, GtkNativeWindow& window,
                                                          platform::WebviewId id,
                                                          platform::WebviewAttributes attributes);
  ~GtkNativeWebview() override;

  platform::WebviewId id() const override { return id_; }
  std::string url() const override;
  void evaluate_script(std::string_view script) override;
  void load_url(std::string_view url) override;
  void reload() override;

  // The live web view object behind a WebKitWebView, or null.
  static GtkNativeWebview* from_view(WebKitWebView* view);
  // The handler of a scheme, or null when this web view has none for it.
  const platform::SchemeHandler* scheme_handler(std::string_view scheme) const;
  const std::function<bool(platform::DownloadEvent&)>& download_handler() const {
    return attributes_.download_handler;
  }

 private:
  struct Signals;
  struct DragState;

  GtkNativeWebview(platform::WebviewId id, platform::WebviewAttributes attributes);
  void detach();

  platform::WebviewId id_;
  platform::WebviewAttributes attributes_;
  WebKitWebView* view_ = nullptr;  // strong reference
  bool alive_ = true;
  std::unique_ptr<DragState> drag_;
  // The URI of the document on show. The web view's own URI moves to the
  // next page as soon as a load starts, while the current document still
  // runs and can post messages; those are judged by this one.
  std::string document_uri_;
  bool load_pending_ = false;  // started, not yet committed
};

}  // namespace nuvel::gtk
