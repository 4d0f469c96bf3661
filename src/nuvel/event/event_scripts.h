// The scripts the host evaluates in a page for the event bus: the listen
// script, which records one listener in the page's listener table, and the
// delivery script, which hands one emission to the page's delivery function
// with the ids of the listeners the host selected.
//
// Every value written into a script is either validated (event names in the
// delivery script) or JSON-encoded, with U+2028 and U+2029 escaped, so no
// name, label or payload can end a string or a statement early. Pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nuvel/event/emit_args.h"
#include "nuvel/event/event_target.h"

namespace nuvel {

using EventId = std::uint32_t;

// The page globals the bus works with (created by the page scripts and the
// first listen).
inline constexpr std::string_view kListenersFunctionName = "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view kListenersObjectName = "__internal_unstable_listeners_object_id__";

// Records listener `id` of `event` with its target and page callback
// `handler_id` in the page's table, creating the table and the event's entry
// (objects without prototype) when missing. Fails only when the event name or
// a label cannot be serialized (not UTF-8).
Result<std::string> listen_script(std::string_view event, const EventTarget& target, std::uint32_t handler_id,
                                  EventId id);

// Runs the page callbacks of `ids` for one emission. `args.event` must be a
// valid event name (EmitArgs::make checks it).
std::string delivery_script(const EmitArgs& args, const std::vector<EventId>& ids);

}  // namespace nuvel
