// The `event` module: pages subscribe to, unsubscribe from and emit events
// through its four commands (listen, unlisten, emit, emit_to), and its page
// script gives them `__NUVEL_EVENT_PLUGIN_INTERNALS__.unregisterListener`.
//
// Every command runs as a task on the worker pool and answers when it is
// done; delivery scripts are posted to the main thread from there. The
// module keeps no state of its own: the registry is the application's
// Listeners.
#pragma once

#include <memory>
#include <string_view>

#include "nuvel/app/plugin.h"
#include "nuvel/event/emit_args.h"
#include "nuvel/result.h"

namespace nuvel {

struct InvokeMessage;

inline constexpr std::string_view kEventModuleName = "event";

std::shared_ptr<Plugin> make_event_module();

// A command argument holding an event name: InvalidArgs when it is not a
// string, or when it breaks the naming rule (with the rule as the detail).
Result<std::string> event_name_arg(const InvokeMessage& message, std::string_view key);

}  // namespace nuvel
