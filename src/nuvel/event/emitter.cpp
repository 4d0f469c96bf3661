/*
 * Delivers an event to page listeners first and host listeners second, optionally narrowed by a
 * target filter. emit, emit_to and emit_filter validate and serialize through EmitArgs::make, then
 * share emit_args. window_filter and webview_filter build filters that match targets by label.
 */
#include "nuvel/event/emitter.h"

#include "nuvel/app/app_manager.h"

namespace nuvel {

Status emit_args(AppManager& manager, const EmitArgs& args, const TargetFilter* filter) {
  {
    // The web view map stays locked only while page listeners are reached, and it is released
    // before host listeners run.
    auto webviews = manager.webview.webviews.lock();
    NUVEL_TRY(manager.listeners->emit_js(*webviews, args, filter));
  }
  std::optional<TargetFilter> host_filter;
  if (filter) host_filter = *filter;
  return manager.listeners->emit(args, std::move(host_filter));
}

Status emit(AppManager& manager, std::string_view event, const nlohmann::ordered_json& payload) {
  auto args = EmitArgs::make(event, payload);
  if (!args.ok()) return err(std::move(args).error());
  return emit_args(manager, *args, nullptr);
}

Status emit_to(AppManager& manager, const EventTarget& target, std::string_view event,
               const nlohmann::ordered_json& payload) {
  // An Any target bypasses filtering and behaves exactly like emit.
  if (target.kind() == EventTarget::Kind::Any) return emit(manager, event, payload);
  return emit_filter(manager, event, payload, filter_for(target));
}

Status emit_filter(AppManager& manager, std::string_view event, const nlohmann::ordered_json& payload,
                   const TargetFilter& filter) {
  auto args = EmitArgs::make(event, payload);
  if (!args.ok()) return err(std::move(args).error());
  return emit_args(manager, *args, &filter);
}

TargetFilter window_filter(std::string label) {
  return [label = std::move(label)](const EventTarget& t) {
    using Kind = EventTarget::Kind;
    // A WebviewWindow target matches both window_filter and webview_filter for its label.
    return (t.kind() == Kind::Window || t.kind() == Kind::WebviewWindow) && t.label() == label;
  };
}

TargetFilter webview_filter(std::string label) {
  return [label = std::move(label)](const EventTarget& t) {
    using Kind = EventTarget::Kind;
    return (t.kind() == Kind::Webview || t.kind() == Kind::WebviewWindow) && t.label() == label;
  };
}

}  // namespace nuvel
