// Listeners: the event bus's registry, shared by the whole application.
//
// Page listeners: per web view label, per event name, the listeners a page
// subscribed (their target and event id). The page itself keeps which
// callback runs each id; the host only selects ids and asks the page to run
// them. Records stay until unlistened, even across page reloads: a reloaded
// page has an empty table, so it skips the old ids it is sent.
//
// Host listeners: per event name, per id, a target and a callable. Nothing in
// this program registers one, but every emission consults the table. It is
// taken with a try-lock: an operation that finds it in use (for example an
// emission from inside a running host handler) is queued and replayed, in
// arrival order, by whoever holds the table once it lets go.
//
// Event ids come from one counter shared by page and host listeners,
// starting at 0 and wrapping at 2^32.
//
// Thread rules: every member is safe from any thread. Locks: the page
// listener lock and the pending queue lock are held only for map operations;
// an emission takes the web view registry before the page listener lock and
// releases both before it tries the host table. Host handlers run with the
// host table held and no other lock. A broken lock ends the process
// ("poisoned event listeners", "poisoned pending event queue").
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "nuvel/event/emit_args.h"
#include "nuvel/event/event_scripts.h"
#include "nuvel/event/event_target.h"
#include "nuvel/guarded.h"
#include "nuvel/result.h"

namespace nuvel {

class Webview;

// One page listener as the host knows it.
struct JsHandler {
  EventTarget target;
  EventId id = 0;
  bool operator==(const JsHandler&) const = default;
};

// An event as a host handler receives it.
struct Event {
  EventId id = 0;
  std::string payload;  // JSON text
};

using HostHandler = std::function<void(const Event&)>;

// web view label -> event name -> the page's listeners, in subscription order.
using PageListeners = std::map<std::string, std::map<std::string, std::vector<JsHandler>>>;

class Listeners {
 public:
  Listeners() = default;
  Listeners(const Listeners&) = delete;
  Listeners& operator=(const Listeners&) = delete;

  const std::string& function_name() const { return function_name_; }
  const std::string& listeners_object_name() const { return listeners_object_name_; }

  // Takes the next event id.
  EventId next_event_id() { return next_event_id_.fetch_add(1, std::memory_order_relaxed); }

  // ---- Page listeners ---------------------------------------------------

  // Subscribes a listener of the page in `webview`: evaluates the listen
  // script there (holding no lock), then records it. Returns the new id; an
  // evaluation failure records nothing.
  Result<EventId> listen_js(const Webview& webview, std::string_view event, const EventTarget& target,
                            std::uint32_t handler_id);
  // Records a page listener without touching the page.
  void record_js(const std::string& webview_label, const std::string& event, JsHandler handler);
  // Forgets listener `id` of `event` in every web view.
  void unlisten_js(const std::string& event, EventId id);
  // Whether some web view has a listener of `event` whose target satisfies
  // `filter` (listeners with target Any count only if the filter says so).
  bool any_js_listener(const std::string& event, const TargetFilter& filter);
  // A copy of the page listener registry.
  PageListeners page_listeners();

  // Delivers one emission to the pages of `webviews` (the web view registry,
  // which the caller holds locked): each web view with listeners of the
  // event gets one delivery script naming the listeners whose target is Any
  // or passes `filter` (all when there is no filter). Stops at the first
  // failed evaluation.
  Status emit_js(std::map<std::string, Webview>& webviews, const EmitArgs& args, const TargetFilter* filter);

  // ---- Host listeners ---------------------------------------------------

  EventId listen(std::string event, EventTarget target, HostHandler handler);
  void unlisten(EventId id);
  // Calls the host handlers of the event whose target is Any or passes
  // `filter`; queued when the table is in use.
  Status emit(const EmitArgs& args, std::optional<TargetFilter> filter = std::nullopt);
  std::size_t pending_count();

 private:
  struct HostEntry {
    EventTarget target;
    HostHandler handler;
  };
  using HostTable = std::map<std::string, std::map<EventId, HostEntry>>;

  struct PendingListen {
    std::string event;
    EventId id;
    HostEntry entry;
  };
  struct PendingUnlisten {
    EventId id;
  };
  struct PendingEmit {
    EmitArgs args;
    std::optional<TargetFilter> filter;
  };
  using Pending = std::variant<PendingListen, PendingUnlisten, PendingEmit>;

  // The host table's try-lock: a flag rather than a mutex, so that a thread
  // already holding it (a handler that emits) finds it busy instead of
  // deadlocking or re-entering.
  bool try_acquire_host();
  void release_host();
  void apply(Pending&& op);
  void call_handlers(const EmitArgs& args, const std::optional<TargetFilter>& filter);
  void enqueue(Pending&& op);
  // Replays the queue while the table can be had.
  void flush_pending();

  std::string function_name_{kListenersFunctionName};
  std::string listeners_object_name_{kListenersObjectName};
  std::atomic<EventId> next_event_id_{0};
  Guarded<PageListeners> page_{"poisoned event listeners"};
  std::atomic_flag host_busy_;
  bool host_poisoned_ = false;  // guarded by host_busy_
  HostTable host_;              // guarded by host_busy_
  Guarded<std::deque<Pending>> pending_{"poisoned pending event queue"};
};

}  // namespace nuvel
