/*
 * Implements the shared listener registry. Page listeners live in a locked map: listen_js
 * evaluates the listen script before recording, and emit_js walks the caller's web view map and
 * sends each listening page one delivery script. Host listeners live in a table guarded by an
 * atomic flag; listen, unlisten and emit queue or run their work, and flush_pending drains the
 * queue whenever the flag can be taken, so work queued against a busy holder is replayed
 * afterwards in order. A handler exception poisons the table and ends the process.
 */
#include "nuvel/event/listeners.h"

#include <exception>
#include <type_traits>

#include "nuvel/fatal.h"
#include "nuvel/window/window.h"

namespace nuvel {

namespace {

constexpr std::string_view kHostPoisoned = "poisoned event listeners";

// Listeners with target Any always pass and a null filter passes everything; for example the
// filter for Window{"a"} selects Any, Window{"a"} and AnyLabel{"a"} targets.
bool selected(const EventTarget& target, const TargetFilter* filter) {
  return target.kind() == EventTarget::Kind::Any || filter == nullptr || (*filter)(target);
}

}  // namespace

// ---------------------------------------------------------------------------
// Page listeners

Result<EventId> Listeners::listen_js(const Webview& webview, std::string_view event, const EventTarget& target,
                                     std::uint32_t handler_id) {
  EventId id = next_event_id();
  auto script = listen_script(event, target, handler_id, id);
  if (!script.ok()) return err(std::move(script).error());
  NUVEL_TRY(webview.eval(std::move(*script)));
  record_js(webview.label(), std::string(event), JsHandler{target, id});
  return id;
}

void Listeners::record_js(const std::string& webview_label, const std::string& event, JsHandler handler) {
  auto page = page_.lock();
  (*page)[webview_label][event].push_back(std::move(handler));
}

void Listeners::unlisten_js(const std::string& event, EventId id) {
  auto page = page_.lock();
  for (auto& [label, events] : *page) {
    auto found = events.find(event);
    if (found == events.end()) continue;
    std::erase_if(found->second, [id](const JsHandler& h) { return h.id == id; });
    // Empty event entries are dropped so emit_js skips that page for this event entirely.
    if (found->second.empty()) events.erase(found);
  }
}

bool Listeners::any_js_listener(const std::string& event, const TargetFilter& filter) {
  auto page = page_.lock();
  for (const auto& [label, events] : *page) {
    auto found = events.find(event);
    if (found == events.end()) continue;
    for (const JsHandler& h : found->second)
      if (filter(h.target)) return true;
  }
  return false;
}

PageListeners Listeners::page_listeners() { return page_.snapshot(); }

Status Listeners::emit_js(std::map<std::string, Webview>& webviews, const EmitArgs& args,
                          const TargetFilter* filter) {
  auto page = page_.lock();
  // Only labels present both in the registry and in the listener map get a script; listener
  // records for labels missing from the registry are kept but skipped.
  for (auto& [label, webview] : webviews) {
    auto listening = page->find(label);
    if (listening == page->end()) continue;
    auto handlers = listening->second.find(args.event);
    if (handlers == listening->second.end()) continue;
    std::vector<EventId> ids;
    for (const JsHandler& h : handlers->second)
      if (selected(h.target, filter)) ids.push_back(h.id);
    // A web view with listeners of the event is sent the script even when
    // none passes the filter; its page then runs nothing.
    NUVEL_TRY(webview.eval(delivery_script(args, ids)));
  }
  return {};
}

// ---------------------------------------------------------------------------
// Host listeners

bool Listeners::try_acquire_host() {
  // test_and_set returns the previous value, so true means another caller, or this thread from
  // inside a handler, holds the table.
  if (host_busy_.test_and_set(std::memory_order_acquire)) return false;
  // Read after acquiring, so it is ordered after the release made by the holder that set it.
  if (host_poisoned_) fatal(kHostPoisoned);
  return true;
}

void Listeners::release_host() { host_busy_.clear(std::memory_order_release); }

void Listeners::call_handlers(const EmitArgs& args, const std::optional<TargetFilter>& filter) {
  auto found = host_.find(args.event);
  if (found == host_.end()) return;
  // A handler may not change the table it runs from (its own listens and
  // unlistens are queued), so iterating the live map is safe.
  for (auto& [id, entry] : found->second) {
    if (!selected(entry.target, filter ? &*filter : nullptr)) continue;
    try {
      entry.handler(Event{id, args.payload});
    } catch (...) {
      // The table may be half-changed; nobody may use it again.
      host_poisoned_ = true;
      release_host();
      fatal(kHostPoisoned);
    }
  }
}

void Listeners::apply(Pending&& op) {
  std::visit(
      [this](auto& o) {
        using O = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<O, PendingListen>) {
          host_[o.event].insert_or_assign(o.id, std::move(o.entry));
        } else if constexpr (std::is_same_v<O, PendingUnlisten>) {
          // Ids are unique across events but the event is not known here, so every event's map is
          // searched and maps left empty are removed.
          for (auto it = host_.begin(); it != host_.end();) {
            it->second.erase(o.id);
            it = it->second.empty() ? host_.erase(it) : std::next(it);
          }
        } else {
          call_handlers(o.args, o.filter);
        }
      },
      op);
}

void Listeners::enqueue(Pending&& op) { pending_.lock()->push_back(std::move(op)); }

void Listeners::flush_pending() {
  for (;;) {
    // A failed try leaves the queue to the current holder, which checks it again after releasing.
    if (!try_acquire_host()) return;  // the holder replays the queue when it lets go
    std::deque<Pending> ops;
    // The queue is swapped out so its lock is not held while handlers run; anything they enqueue
    // waits for the next round.
    ops.swap(*pending_.lock());
    for (auto& op : ops) apply(std::move(op));
    release_host();
    // Something may have been queued while the table was held by us.
    if (pending_.lock()->empty()) return;
  }
}

EventId Listeners::listen(std::string event, EventTarget target, HostHandler handler) {
  EventId id = next_event_id();
  enqueue(PendingListen{std::move(event), id, HostEntry{std::move(target), std::move(handler)}});
  // Registration is queued even when the table is free, so it keeps its place behind operations
  // queued earlier.
  flush_pending();
  return id;
}

void Listeners::unlisten(EventId id) {
  enqueue(PendingUnlisten{id});
  flush_pending();
}

Status Listeners::emit(const EmitArgs& args, std::optional<TargetFilter> filter) {
  if (!try_acquire_host()) {
    // A queued emission reports success at once; its handlers run later on whichever thread drains
    // the queue.
    enqueue(PendingEmit{args, std::move(filter)});
    flush_pending();
    return {};
  }
  call_handlers(args, filter);
  release_host();
  flush_pending();
  return {};
}

std::size_t Listeners::pending_count() { return pending_.lock()->size(); }

}  // namespace nuvel
