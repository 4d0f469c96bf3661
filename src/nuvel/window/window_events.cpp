/*
 * Turns the native runtime's window and web view reports into named events on the application's
 * event bus, then hands each report to the listeners registered for it. Window reports go through
 * one visitor that chooses an event name and payload per report kind and emits only to listeners
 * of that window. Drag and drop reports start in route_drag_drop, which treats a web view that is
 * alone in its window and shares its label as the window itself. Every emission result is
 * discarded, so the registered listeners run even when no page received the event.
 */
#include "nuvel/window/window_events.h"

#include <type_traits>

#include "nuvel/app/app_manager.h"
#include "nuvel/app/env.h"
#include "nuvel/event/emitter.h"
#include "nuvel/fatal.h"

namespace nuvel {

namespace {

using json = nlohmann::ordered_json;

// Builds the {"width","height"} object shared by the resize and scale-change payloads.
json size_json(platform::PhysicalSize size) { return json{{"width", size.width}, {"height", size.height}}; }

// Failures of an event's emission are not the window's concern.
void emit_to_window(const Window& window, const char* event, const json& payload) {
  (void)emit_filter(window.app_handle().manager(), event, payload, window_filter(window.label()));
}

// Looks for a page listener that would keep the window open.
bool page_keeps_window_open(const Window& window) {
  // The check is made against the same window filter the close event is emitted with, so it finds
  // exactly the page listeners that would receive that event.
  return window.app_handle().manager().listeners->any_js_listener(event_names::kCloseRequested,
                                                                   window_filter(window.label()));
}

void emit_drag_for_window(const Window& window, const platform::DragDrop& drag) {
  // A drop carries file paths, and it is fatal when the Scopes state is not managed; enter, over
  // and leave pass without that check.
  if (drag.kind == platform::DragDrop::Kind::Drop && !window.app_handle().try_state<Scopes>())
    fatal("state not managed: Scopes");
  AppManager& manager = window.app_handle().manager();
  const char* event = drag_drop_event_name(drag);
  // A web view window's page registers under the shared label with either target kind, so an
  // any-label target reaches it; any other window gets only window-filtered listeners.
  if (is_webview_window(window.app_handle(), window.label())) {
    (void)emit_to(manager, EventTarget::any_label(window.label()), event, drag_drop_payload(drag));
  } else {
    emit_to_window(window, event, drag_drop_payload(drag));
  }
}

}  // namespace

// Maps each drag kind to its event name; the enter, over, drop and leave kinds each have a case.
const char* drag_drop_event_name(const platform::DragDrop& drag) {
  switch (drag.kind) {
    case platform::DragDrop::Kind::Enter:
      return event_names::kDragEnter;
    case platform::DragDrop::Kind::Over:
      return event_names::kDragOver;
    case platform::DragDrop::Kind::Drop:
      return event_names::kDragDrop;
    case platform::DragDrop::Kind::Leave:
      return event_names::kDragLeave;
  }
  // Reached only for a kind value outside the four enumerators; such a value is reported as a
  // leave.
  return event_names::kDragLeave;
}

json drag_drop_payload(const platform::DragDrop& drag) {
  // A leave has no position, so its payload is JSON null rather than an object.
  if (drag.kind == platform::DragDrop::Kind::Leave) return json(nullptr);
  json payload = json::object();
  // Over reports carry no paths, so their payload holds only the position.
  if (drag.kind == platform::DragDrop::Kind::Enter || drag.kind == platform::DragDrop::Kind::Drop)
    payload["paths"] = drag.paths;
  payload["position"] = json{{"x", drag.x}, {"y", drag.y}};
  return payload;
}

void handle_window_event(const Window& window, const WindowEvent& event) {
  // The visitor is resolved at compile time per alternative; an alternative with no branch below
  // emits nothing but still reaches the listeners.
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, window_event::Resized>) {
          // The size the window has now, not the one the report carries: a
          // series of reports may lag behind the window.
          auto size = window.inner_size();
          if (size.ok()) emit_to_window(window, event_names::kResize, size_json(*size));
        } else if constexpr (std::is_same_v<E, window_event::Moved>) {
          emit_to_window(window, event_names::kMove, json{{"x", e.position.x}, {"y", e.position.y}});
        } else if constexpr (std::is_same_v<E, window_event::CloseRequested>) {
          // The veto comes before the emission, so the window stays open and the page's listener
          // decides whether to close it.
          if (page_keeps_window_open(window)) e.api.prevent();
          emit_to_window(window, event_names::kCloseRequested, json(nullptr));
        } else if constexpr (std::is_same_v<E, window_event::Destroyed>) {
          emit_to_window(window, event_names::kDestroyed, json(nullptr));
        } else if constexpr (std::is_same_v<E, window_event::Focused>) {
          // One report kind yields two event names: focus when gained, blur when lost.
          emit_to_window(window, e.focused ? event_names::kFocus : event_names::kBlur, json(nullptr));
        } else if constexpr (std::is_same_v<E, window_event::ScaleFactorChanged>) {
          emit_to_window(window, event_names::kScaleChange,
                         json{{"scaleFactor", e.scale_factor}, {"size", size_json(e.inner_size)}});
        } else if constexpr (std::is_same_v<E, platform::DragDrop>) {
          emit_drag_for_window(window, e);
        } else if constexpr (std::is_same_v<E, window_event::ThemeChanged>) {
          emit_to_window(window, event_names::kThemeChanged,
                         json(e.theme == platform::Theme::Dark ? "dark" : "light"));
        }
      },
      event);
  // Copied out: a listener may register windows.
  auto listeners = *window.app_handle().manager().window.event_listeners;
  // Listeners run after the emission for every report, including a vetoed close request.
  for (const auto& listener : listeners) listener(window, event);
}

// Web view reports are drag and drop only, so the same Scopes rule and payload builder as window
// drags apply here.
void handle_webview_event(const Webview& webview, const WebviewEvent& event) {
  if (event.kind == platform::DragDrop::Kind::Drop && !webview.app_handle().try_state<Scopes>())
    fatal("state not managed: Scopes");
  (void)emit_filter(webview.app_handle().manager(), drag_drop_event_name(event), drag_drop_payload(event),
                    webview_filter(webview.label()));
  // Copied before iterating for the same reason as the window listener list.
  auto listeners = *webview.app_handle().manager().webview.event_listeners;
  for (const auto& listener : listeners) listener(webview, event);
}

bool is_webview_window(const AppHandle& app, const std::string& window_label) {
  // The web view table stays locked while the loop reads it.
  auto webviews = app.manager().webview.webviews.lock();
  int held = 0;
  bool same_label = false;
  for (const auto& [label, webview] : *webviews) {
    // Only web views attached to this window are counted.
    if (webview.window_label() != window_label) continue;
    ++held;
    // Overwritten on each match, but it decides the result only when exactly one web view matched.
    // Example: "main" holding web view "main" gives held 1 and true; adding "side" gives held 2
    // and false.
    same_label = label == window_label;
  }
  return held == 1 && same_label;
}

void route_drag_drop(const AppHandle& app, const std::string& window_label, const std::string& webview_label,
                     const platform::DragDrop& drag) {
  // Both checks are needed: the label match picks the window's own web view, and is_webview_window
  // excludes a window that holds other web views too.
  if (webview_label == window_label && is_webview_window(app, window_label)) {
    // The report is wrapped as a window event so the window path, with its emit_to routing,
    // handles it.
    if (std::optional<Window> window = app.get_window(window_label)) handle_window_event(*window, WindowEvent{drag});
    return;
  }
  // A label that no longer resolves to a web view, or does not yet, drops the report silently.
  if (std::optional<Webview> webview = app.get_webview(webview_label)) handle_webview_event(*webview, drag);
}

// Sent to every listener with no filter, and the result is discarded.
void announce_window_created(const AppHandle& app, const std::string& label) {
  (void)emit(app.manager(), event_names::kWindowCreated, json{{"label", label}});
}

void announce_webview_created(const AppHandle& app, const std::string& label) {
  (void)emit(app.manager(), event_names::kWebviewCreated, json{{"label", label}});
}

}  // namespace nuvel
