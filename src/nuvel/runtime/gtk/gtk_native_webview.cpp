/*
 * Builds a WebKitWebView inside a window's content box and routes its signals to the handlers held
 * in the web view's attributes. create() takes a web context from the WebContextStore, puts the
 * ipc channel script and the user scripts on a fresh content manager, applies the settings, tags
 * the widget with kWebviewKey so from_view() can find this object, and then connects the Signals
 * callbacks with the object as their data. Load events and URI notifications keep document_uri_ on
 * the committed document, and script messages are passed on only with that URI. The drag callbacks
 * share DragState to turn GTK's motion, leave, drop and data signals into Enter, Over, Leave and
 * Drop reports. Once the widget is destroyed, detach() marks the object dead and the public
 * operations do nothing.
 */
#include "nuvel/runtime/gtk/gtk_native_webview.h"

#include <webkit2/webkit2.h>

#include <cassert>
#include <utility>

#include "nuvel/error.h"
#include "nuvel/runtime/gtk/gtk_native_window.h"
#include "nuvel/runtime/gtk/gtk_signal.h"
#include "nuvel/runtime/gtk/web_context_store.h"
#include "nuvel/url.h"

namespace nuvel::gtk {

namespace {

// The widget carries a raw pointer to its GtkNativeWebview under this key; detach() clears it, so
// from_view() then yields null.
constexpr const char* kWebviewKey = "nuvel-webview";
// Must match both `window.webkit.messageHandlers.ipc` in kIpcScript and the detail of the
// "script-message-received::ipc" signal connected in create().
constexpr const char* kMessageHandler = "ipc";

// The message channel of the top document: a frozen, read-only
// `window.ipc` whose postMessage hands its argument to the "ipc" script
// message handler. Defined before any page script runs, and bound to the
// handler as it is then, so a page can neither replace nor wrap it (nor the
// handler it forwards to) to read the messages.
constexpr const char* kIpcScript = R"js(
(function () {
  const handler = window.webkit.messageHandlers.ipc;
  const post = handler.postMessage.bind(handler);
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (message) {
        post(message);
      },
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)js";

// Every script is injected at document start; main_frame_only chooses between the top frame alone
// and all frames.
void add_script(WebKitUserContentManager* manager, const char* source, bool main_frame_only) {
  WebKitUserScript* script = webkit_user_script_new(
      source, main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  // The manager holds the script once it is added, so the reference from creation is dropped here.
  webkit_user_script_unref(script);
}

// Each 0..255 channel is divided by 255, e.g. r=255 gives 1.0 and a=128 gives about 0.502.
GdkRGBA to_gdk(platform::Rgba c) { return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }

// Whether two absolute URIs share scheme, host and port (both must parse).
bool same_origin(const char* a, const std::string& b) {
  // If either URI fails to parse the result is false, so nothing counts as same-origin with an
  // unparsable document URI.
  auto x = Url::parse(a);
  auto y = Url::parse(b);
  return x.ok() && y.ok() && x->scheme() == y->scheme() && x->host() == y->host() &&
         x->port_or_known_default() == y->port_or_known_default();
}

}  // namespace

// ---------------------------------------------------------------------------
// Drag and drop of files from the desktop.
//
// GTK reports a drag as motion events, a leave, and a drop; the dragged
// file list is only available by asking for the data. We ask once when the
// drag enters (to report Enter with its paths) and again at the drop. GTK
// emits drag-leave just before drag-drop, so a leave is reported from an
// idle that the drop cancels.
struct GtkNativeWebview::DragState {
  // Which file-list request is outstanding: the one made on entering, the one made at the drop, or
  // none, in which case arriving data belongs to the engine.
  enum class Awaiting { Nothing, Enter, Drop };
  // Set by the first motion of a drag; cleared by the drop's data or by the deferred leave.
  bool entered = false;
  bool handled = false;  // the handler's answer to Enter
  Awaiting awaiting = Awaiting::Nothing;
  // Last pointer position in physical pixels, sent with every report.
  double x = 0, y = 0;
  // Pending idle that reports Leave, 0 when none; the drop and detach() remove it.
  unsigned leave_source = 0;
};

// Static callbacks connected with the GtkNativeWebview as user data; as a nested type they reach
// its private fields.
struct GtkNativeWebview::Signals {
  static GtkNativeWebview* self(gpointer data) { return static_cast<GtkNativeWebview*>(data); }

  // The widget is going away, possibly together with its window, so later operations must not
  // touch it.
  static void on_destroy(GtkWidget*, gpointer data) { self(data)->detach(); }

  // A message is dropped when there is no handler, when it is not a string or not valid UTF-8, or
  // before any load has committed. It is tagged with document_uri_ rather than the view's current
  // URI, so a message sent while a new load is pending carries the page that sent it.
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    GtkNativeWebview* w = self(data);
    if (!w->attributes_.ipc_handler) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;  // only texts are messages
    gchar* text = jsc_value_to_string(value);
    if (text != nullptr && g_utf8_validate(text, -1, nullptr) && !w->document_uri_.empty()) {
      w->attributes_.ipc_handler(platform::IpcMessage{text, w->document_uri_});
    }
    g_free(text);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    GtkNativeWebview* w = self(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A request without a URI reaches the handler as an empty target.
    const std::string target = uri != nullptr ? uri : "";
    const auto& handler = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ? w->attributes_.navigation_handler
                                                                                 : w->attributes_.new_window_handler;
    if (!handler || handler(target)) return FALSE;  // the engine goes on as usual
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // load_pending_ is true from STARTED until COMMITTED or FINISHED, and document_uri_ changes only
  // at COMMITTED. The page-load handler hears Started and Finished only.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    GtkNativeWebview* w = self(data);
    const gchar* uri = webkit_web_view_get_uri(view);
    const std::string url = uri != nullptr ? uri : "";
    if (event == WEBKIT_LOAD_STARTED) w->load_pending_ = true;
    if (event == WEBKIT_LOAD_COMMITTED) {
      w->document_uri_ = url;
      w->load_pending_ = false;
    }
    if (event == WEBKIT_LOAD_FINISHED) w->load_pending_ = false;  // committed, or failed and the old page stays
    if (!w->attributes_.page_load_handler) return;
    if (event == WEBKIT_LOAD_STARTED) w->attributes_.page_load_handler(platform::PageLoadEvent::Started, url);
    if (event == WEBKIT_LOAD_FINISHED) w->attributes_.page_load_handler(platform::PageLoadEvent::Finished, url);
  }

  // Within one document the URI changes by history pushes and fragments,
  // which never change the origin; the document on show follows those. A
  // change of origin is a new document, taken only when its load commits
  // (the web view may announce the URI before the load starts).
  static void on_uri(WebKitWebView* view, GParamSpec*, gpointer data) {
    GtkNativeWebview* w = self(data);
    const gchar* uri = webkit_web_view_get_uri(view);
    if (!w->load_pending_ && uri != nullptr && same_origin(uri, w->document_uri_)) w->document_uri_ = uri;
  }

  static void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
    GtkNativeWebview* w = self(data);
    const gchar* title = webkit_web_view_get_title(view);
    // Connected only when title_handler is set, so it is called without a check; a null title is
    // sent as empty.
    w->attributes_.title_handler(title != nullptr ? title : "");
  }

  static void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    // Whatever the termination reason, the view reloads its page.
    webkit_web_view_reload(view);
  }

  // Drag and drop.
  static void report(GtkNativeWebview* w, platform::DragDrop::Kind kind, std::vector<std::string> paths, bool* handled) {
    // The position comes from the last set_position(); the handler's answer is stored only when
    // handled is non-null.
    platform::DragDrop event{kind, std::move(paths), w->drag_->x, w->drag_->y};
    const bool result = w->attributes_.drag_drop_handler(event);
    if (handled != nullptr) *handled = result;
  }

  static void request_files(GtkWidget* widget, GdkDragContext* context, guint time) {
    // Only asks; the file list arrives later through on_drag_data.
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  }

  static void set_position(GtkNativeWebview* w, GtkWidget* widget, gint x, gint y) {
    // GTK gives logical widget coordinates; multiplying by the integer scale, (100, 40) at scale 2
    // becomes (200, 80).
    const int scale = gtk_widget_get_scale_factor(widget);
    w->drag_->x = static_cast<double>(x) * scale;
    w->drag_->y = static_cast<double>(y) * scale;
  }

  static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer data) {
    GtkNativeWebview* w = self(data);
    DragState& drag = *w->drag_;
    set_position(w, widget, x, y);
    // On the first motion the paths are not known yet, so the drag is accepted as a copy without
    // asking the handler, and Enter is reported once the data arrives.
    if (!drag.entered) {
      drag.entered = true;
      drag.awaiting = DragState::Awaiting::Enter;
      request_files(widget, context, time);
      gdk_drag_status(context, GDK_ACTION_COPY, time);
      return TRUE;
    }
    // Until the Enter data has arrived, motions keep accepting the copy.
    if (drag.awaiting == DragState::Awaiting::Enter) {
      gdk_drag_status(context, GDK_ACTION_COPY, time);
      return TRUE;
    }
    // After Enter, each motion reports Over; when the handler declines, FALSE leaves the motion to
    // the web view.
    bool handled = false;
    report(w, platform::DragDrop::Kind::Over, {}, &handled);
    if (!handled) return FALSE;
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
  }

  static void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                           guint time, gpointer data) {
    GtkNativeWebview* w = self(data);
    DragState& drag = *w->drag_;
    // Data requested by nobody here goes on to the web view's own handlers.
    if (drag.awaiting == DragState::Awaiting::Nothing) return;  // asked for by the engine itself
    std::vector<std::string> paths;
    // Each URI is turned into a local path; URIs that g_filename_from_uri rejects are skipped, and
    // a selection without URIs gives an empty list.
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
      for (gchar** uri = uris; *uri != nullptr; ++uri) {
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
          paths.emplace_back(path);
          g_free(path);
        }
      }
      g_strfreev(uris);
    }
    const DragState::Awaiting awaited = drag.awaiting;
    // The request is marked answered before reporting, and the emission is stopped so the web view
    // does not receive the file list.
    drag.awaiting = DragState::Awaiting::Nothing;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    // Enter's answer is kept in drag.handled; a drop ends the drag and finishes it as a success
    // without deleting the source.
    if (awaited == DragState::Awaiting::Enter) {
      report(w, platform::DragDrop::Kind::Enter, std::move(paths), &drag.handled);
    } else {
      drag.entered = false;
      report(w, platform::DragDrop::Kind::Drop, std::move(paths), nullptr);
      gtk_drag_finish(context, TRUE, FALSE, time);
    }
  }

  // A leave with no entered drag is ignored. GTK emits leave right before a drop, so the Leave
  // report waits for an idle that on_drag_drop removes; repeated leaves share one idle.
  static void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
    GtkNativeWebview* w = self(data);
    DragState& drag = *w->drag_;
    if (!drag.entered) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    if (drag.leave_source != 0) return;
    drag.leave_source = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          GtkNativeWebview* w = self(data);
          w->drag_->leave_source = 0;
          // While drop data is awaited the drag has not been left, so no Leave is reported.
          if (w->drag_->entered && w->drag_->awaiting != DragState::Awaiting::Drop) {
            w->drag_->entered = false;
            w->drag_->awaiting = DragState::Awaiting::Nothing;
            report(w, platform::DragDrop::Kind::Leave, {}, nullptr);
          }
          return G_SOURCE_REMOVE;
        },
        w, nullptr);
  }

  // Without an entered drag FALSE hands the drop to the engine. Otherwise the pending leave is
  // cancelled, the drop position recorded and the files requested; on_drag_data reports Drop, and
  // TRUE claims the drop.
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    GtkNativeWebview* w = self(data);
    DragState& drag = *w->drag_;
    if (!drag.entered) return FALSE;
    if (drag.leave_source != 0) {
      g_source_remove(drag.leave_source);
      drag.leave_source = 0;
    }
    set_position(w, widget, x, y);
    drag.awaiting = DragState::Awaiting::Drop;
    request_files(widget, context, time);
    return TRUE;
  }
};

// Private; objects come only from create().
GtkNativeWebview::GtkNativeWebview(platform::WebviewId id, platform::WebviewAttributes attributes)
    : id_(id), attributes_(std::move(attributes)) {}

// Steps that can fail before the widget exists leave view_ null, so the destructor of the
// discarded object returns at once.
Result<std::unique_ptr<GtkNativeWebview>> GtkNativeWebview::create(WebContextStore& contexts,
                                                                   GtkNativeWindow& window, platform::WebviewId id,
                                                                   platform::WebviewAttributes attributes) {
  GtkWidget* container = window.content();
  if (container == nullptr) return err(Error::runtime(RuntimeErrorKind::CreateWebview, "the window is closed"));

  // Web views with the same data directory share a context; each scheme of the attributes is
  // registered on it.
  WebKitWebContext* context = contexts.context_for(attributes.data_directory);
  for (const auto& [scheme, handler] : attributes.schemes) contexts.register_scheme(context, scheme);
  if (attributes.proxy_url) WebContextStore::set_proxy(context, *attributes.proxy_url);

  // Plain new because make_unique cannot reach the private constructor.
  std::unique_ptr<GtkNativeWebview> webview(new GtkNativeWebview(id, std::move(attributes)));
  GtkNativeWebview* self = webview.get();
  // Refers to the moved-into copy, since attributes itself has been moved from.
  const platform::WebviewAttributes& a = self->attributes_;

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // Connected before the handler is registered so no message slips by.
  connect_signal(manager, "script-message-received::ipc", &Signals::on_script_message, self);
  // On failure the manager is released and the object discarded with view_ still null.
  if (!webkit_user_content_manager_register_script_message_handler(manager, kMessageHandler)) {
    g_object_unref(manager);
    return err(Error::runtime(RuntimeErrorKind::CreateWebview, "cannot register the message handler"));
  }
  // The ipc channel script is added before any user script.
  add_script(manager, kIpcScript, true);
  for (const platform::InitScript& script : a.scripts) add_script(manager, script.source.c_str(), script.main_frame_only);

  WebKitSettings* settings = webkit_settings_new();
  if (a.user_agent) webkit_settings_set_user_agent(settings, a.user_agent->c_str());
  // The attribute is a disable flag, so its value is inverted.
  webkit_settings_set_enable_javascript(settings, a.javascript_disabled ? FALSE : TRUE);
  webkit_settings_set_enable_developer_extras(settings, a.devtools ? TRUE : FALSE);

  // Context, content manager, settings and ephemeral mode are all given at construction; incognito
  // maps to is-ephemeral.
  GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              manager, "settings", settings, "is-ephemeral",
                                              a.incognito ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(manager);  // the web view holds its own reference
  // Settings and manager are already released here, and view_ is still null.
  if (widget == nullptr) return err(Error::runtime(RuntimeErrorKind::CreateWebview, "the engine refused"));
  // Sinks the floating reference into the strong one held in view_; the box takes its own when the
  // widget is packed.
  self->view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(widget));
  g_object_set_data(G_OBJECT(widget), kWebviewKey, self);

  // Transparency takes precedence over a background color.
  if (a.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(self->view_, &clear);
  } else if (a.background_color) {
    const GdkRGBA color = to_gdk(*a.background_color);
    webkit_web_view_set_background_color(self->view_, &color);
  }

  connect_signal(widget, "destroy", &Signals::on_destroy, self);
  connect_signal(widget, "decide-policy", &Signals::on_decide_policy, self);
  connect_signal(widget, "load-changed", &Signals::on_load_changed, self);
  connect_signal(widget, "notify::uri", &Signals::on_uri, self);
  connect_signal(widget, "web-process-terminated", &Signals::on_process_terminated, self);
  if (a.title_handler) connect_signal(widget, "notify::title", &Signals::on_title, self);
  // DragState exists only with a drag handler, and the drag callbacks dereference it, so they are
  // connected only then.
  if (a.drag_drop_handler) {
    self->drag_ = std::make_unique<DragState>();
    // Connected normally, these run before the web view's own class
    // handlers, which is what lets a handled drag stop them.
    connect_signal(widget, "drag-motion", &Signals::on_drag_motion, self);
    connect_signal(widget, "drag-leave", &Signals::on_drag_leave, self);
    connect_signal(widget, "drag-drop", &Signals::on_drag_drop, self);
    connect_signal(widget, "drag-data-received", &Signals::on_drag_data, self);
  }

  gtk_box_pack_start(GTK_BOX(container), widget, TRUE, TRUE, 0);
  gtk_widget_show(widget);
  if (a.focus) gtk_widget_grab_focus(widget);
  // An empty URL loads nothing.
  if (!a.url.empty()) webkit_web_view_load_uri(self->view_, a.url.c_str());
  return webview;
}

// Handlers are disconnected first so destroying the widget cannot reach this object; the widget is
// destroyed only if no one destroyed it before, and then this object's reference is dropped.
GtkNativeWebview::~GtkNativeWebview() {
  if (view_ == nullptr) return;
  GtkWidget* widget = GTK_WIDGET(view_);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
  g_signal_handlers_disconnect_by_data(widget, this);
  const bool was_alive = alive_;
  detach();
  if (was_alive) gtk_widget_destroy(widget);
  g_object_unref(view_);
}

// Runs from on_destroy and again from the destructor. A pending leave idle holds a raw pointer to
// this object, so it is removed here.
void GtkNativeWebview::detach() {
  alive_ = false;
  if (drag_ && drag_->leave_source != 0) {
    g_source_remove(drag_->leave_source);
    drag_->leave_source = 0;
  }
  g_object_set_data(G_OBJECT(view_), kWebviewKey, nullptr);
}

GtkNativeWebview* GtkNativeWebview::from_view(WebKitWebView* view) {
  // Null for a view that was never tagged or whose object has detached.
  return static_cast<GtkNativeWebview*>(g_object_get_data(G_OBJECT(view), kWebviewKey));
}

const platform::SchemeHandler* GtkNativeWebview::scheme_handler(std::string_view scheme) const {
  // Linear search; the first entry with the name wins.
  for (const auto& [name, handler] : attributes_.schemes) {
    if (name == scheme) return &handler;
  }
  return nullptr;
}

std::string GtkNativeWebview::url() const {
  // Falls back to the configured URL when the view is dead or has no URI yet.
  const gchar* uri = alive_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri != nullptr ? uri : attributes_.url;
}

void GtkNativeWebview::evaluate_script(std::string_view script) {
  if (!alive_) return;
  // The length is passed, so the view need not be NUL-terminated; no callback is given, so the
  // result is discarded.
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void GtkNativeWebview::load_url(std::string_view url) {
  // Copied into a std::string to get a NUL-terminated URI.
  if (alive_) webkit_web_view_load_uri(view_, std::string(url).c_str());
}

void GtkNativeWebview::reload() {
  if (alive_) webkit_web_view_reload(view_);
}

}  // namespace nuvel::gtk
