// Window and web view events: what the native runtime reports about a
// window or a web view becomes a named "nuvel://..." event on the event bus,
// addressed to the listeners of that window or web view; then the window (or
// web view) event listeners registered through the builder see the report.
//
// The window handler is installed on each window when it is attached; drag
// and drop reports reach the web view's drag handler and are routed from
// there: a web view window (one web view carrying its window's label)
// reports them as window events, any other web view as web view events.
// Emission failures are dropped: the window's own handling goes on.
//
// Thread rules: the handlers run on the main thread, inside the event loop;
// the creation announcements may come from any thread.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "nuvel/app/app_handle.h"
#include "nuvel/result.h"
#include "nuvel/runtime/run_event.h"
#include "nuvel/window/window.h"

namespace nuvel {

// Host event names.
namespace event_names {
inline constexpr const char* kResize = "nuvel://resize";
inline constexpr const char* kMove = "nuvel://move";
inline constexpr const char* kCloseRequested = "nuvel://close-requested";
inline constexpr const char* kDestroyed = "nuvel://destroyed";
inline constexpr const char* kFocus = "nuvel://focus";
inline constexpr const char* kBlur = "nuvel://blur";
inline constexpr const char* kScaleChange = "nuvel://scale-change";
inline constexpr const char* kThemeChanged = "nuvel://theme-changed";
inline constexpr const char* kDragEnter = "nuvel://drag-enter";
inline constexpr const char* kDragOver = "nuvel://drag-over";
inline constexpr const char* kDragDrop = "nuvel://drag-drop";
inline constexpr const char* kDragLeave = "nuvel://drag-leave";
inline constexpr const char* kWindowCreated = "nuvel://window-created";
inline constexpr const char* kWebviewCreated = "nuvel://webview-created";
}  // namespace event_names

// The event a drag report becomes and its payload: paths (enter and drop
// only) and the position as floating-point numbers; null for a leave.
const char* drag_drop_event_name(const platform::DragDrop& drag);
nlohmann::ordered_json drag_drop_payload(const platform::DragDrop& drag);

// Emits the event of one window report, then calls the builder's window
// event listeners with it. A close request is vetoed first when some page
// listens to "nuvel://close-requested" with target Window or WebviewWindow
// of this window.
void handle_window_event(const Window& window, const WindowEvent& event);

// Emits the event of one web view report (drag and drop), then calls the
// builder's web view event listeners with it.
void handle_webview_event(const Webview& webview, const WebviewEvent& event);

// A drag report from the web view `webview_label` inside window
// `window_label`, routed as a window or a web view event (see above). Handles
// not registered (yet, or any more) get nothing.
void route_drag_drop(const AppHandle& app, const std::string& window_label, const std::string& webview_label,
                     const platform::DragDrop& drag);

// Whether `window_label` is a web view window: it holds exactly one web view
// and that web view carries the same label.
bool is_webview_window(const AppHandle& app, const std::string& window_label);

// Creation announcements to every listener; failures are dropped.
void announce_window_created(const AppHandle& app, const std::string& label);
void announce_webview_created(const AppHandle& app, const std::string& label);

}  // namespace nuvel
