// Emitting events: the host operations of the event bus.
//
// emit() reaches every listener of the event; emit_to() the listeners whose
// target matches the addressee (and those with target Any); emit_filter()
// those whose target passes a predicate (and those with target Any). Each
// checks the event name first (IllegalEventName) and serializes the payload
// once, then delivers to the pages (web view registry, then page listener
// lock, scripts evaluated without waiting for them to run) and to the host
// listeners.
//
// Thread rules: any thread. From a worker the delivery scripts are posted to
// the main thread; nothing waits on them. Do not call while holding the web
// view registry or the page listener lock.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "nuvel/event/emit_args.h"
#include "nuvel/event/event_target.h"
#include "nuvel/result.h"

namespace nuvel {

class AppManager;

Status emit(AppManager& manager, std::string_view event, const nlohmann::ordered_json& payload);
Status emit_to(AppManager& manager, const EventTarget& target, std::string_view event,
               const nlohmann::ordered_json& payload);
Status emit_filter(AppManager& manager, std::string_view event, const nlohmann::ordered_json& payload,
                   const TargetFilter& filter);

// The emission itself, for arguments already made; `filter` null: no filter.
Status emit_args(AppManager& manager, const EmitArgs& args, const TargetFilter* filter);

// The filtered forms for window and web view events: listeners whose target
// is Window{label} or WebviewWindow{label} (window), Webview{label} or
// WebviewWindow{label} (web view), besides those with target Any.
TargetFilter window_filter(std::string label);
TargetFilter webview_filter(std::string label);

}  // namespace nuvel
