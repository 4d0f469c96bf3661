/*
 * Bridges a Platform's event loop to the runtime callback and to per-window listeners. Loop events
 * become RunEvents in handle_loop_event. Window events are first mapped from native to runtime ids
 * through window_ids_, under its lock, and then to WindowEntry records in store_. Other threads
 * queue messages under queue_mutex_ and wake the platform proxy, and a Posted event drains them on
 * the main thread. A close runs from the request (listeners and callback may prevent it) to
 * destroy(), and then to the Destroyed report that removes the entry. Removing the last window
 * asks the callback whether to exit.
 */
#include "nuvel/runtime/native_runtime.h"

#include <type_traits>

#include "nuvel/overloaded.h"

namespace nuvel {

namespace {


// The runtime-level form of a platform window event; a close request does
// not convert (it gets its reply channel in the close-request flow).
std::optional<WindowEvent> convert(const platform::WindowEvent& event) {
  // CloseRequested becomes nullopt; every other platform event kind is wrapped as it stands.
  return std::visit(
      [](const auto& e) -> std::optional<WindowEvent> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, platform::window_event::CloseRequested>) {
          return std::nullopt;
        } else {
          return WindowEvent{e};
        }
      },
      event);
}

}  // namespace

Status NativeRuntimeHandle::send_user_message(Message message) const {
  return runtime_->send_user_message(std::move(message));
}

bool NativeRuntimeHandle::is_main_thread() const { return runtime_->is_main_thread(); }

NativeRuntime::NativeRuntime(std::unique_ptr<platform::Platform> platform)
    : platform_(std::move(platform)), proxy_(platform_->proxy()), main_thread_(std::this_thread::get_id()) {}

NativeRuntime::~NativeRuntime() = default;

Result<std::shared_ptr<NativeRuntime>> NativeRuntime::create(std::unique_ptr<platform::Platform> platform) {
  // A null platform is reported with the CreateWindow error kind.
  if (!platform) return err(Error::runtime(RuntimeErrorKind::CreateWindow));
  return std::shared_ptr<NativeRuntime>(new NativeRuntime(std::move(platform)));
}

void NativeRuntime::start(Callback callback) {
  callback_ = std::move(callback);
  // Capturing `this` is enough because the runtime owns the platform that holds this handler.
  platform_->start([this](platform::LoopEvent&& event, platform::ControlFlow& flow) {
    handle_loop_event(std::move(event), flow);
  });
}

bool NativeRuntime::iterate(bool may_block) {
  // After the loop ends, the platform is no longer touched.
  if (ended_) return false;
  bool more = platform_->iterate(may_block);
  if (!more) {
    ended_ = true;
    // Later sends from other threads fail, and clearing the callback breaks the
    // application-runtime reference cycle.
    shut_down_channel();
    // The callback holds the application, which holds this runtime.
    callback_ = nullptr;
  }
  return more;
}

int NativeRuntime::run(Callback callback) {
  start(std::move(callback));
  // Blocks until the platform's loop ends.
  while (iterate(true)) {
  }
  return platform_->exit_code();
}

void NativeRuntime::shut_down_channel() {
  std::deque<Message> dropped;
  {
    std::lock_guard lock(queue_mutex_);
    closed_ = true;
    // The messages are destroyed when `dropped` goes out of scope, after the lock is released, so
    // code run by their destructors cannot deadlock on queue_mutex_.
    dropped.swap(queue_);
  }
  // Destroying unrun tasks releases their waiting senders.
}

Status NativeRuntime::send_user_message(Message message) {
  // On the main thread a message runs synchronously, even from inside a callback, so its effects
  // are visible when this returns.
  if (is_main_thread() && !ended_) {
    handle_message(std::move(message));
    return {};
  }
  {
    std::lock_guard lock(queue_mutex_);
    if (closed_) return err(Error::runtime(RuntimeErrorKind::FailedToSendMessage));
    queue_.push_back(std::move(message));
  }
  // A failed wake means the loop is gone: the channel closes and every queued message, including
  // other senders', is discarded.
  if (!proxy_->wake()) {
    std::lock_guard lock(queue_mutex_);
    closed_ = true;
    queue_.clear();
    return err(Error::runtime(RuntimeErrorKind::FailedToSendMessage));
  }
  return {};
}

void NativeRuntime::drain_messages() {
  for (;;) {
    Message next;
    {
      std::lock_guard lock(queue_mutex_);
      if (queue_.empty()) return;
      // Each message runs with the lock released, so it may send more; messages queued meanwhile
      // by other threads are picked up in the same drain.
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    handle_message(std::move(next));
  }
}

void NativeRuntime::handle_message(Message&& message) {
  // WindowClose goes through the close-request flow and may be prevented; WindowDestroy skips it.
  // A Task with an empty run does nothing.
  std::visit(Overloaded{
                 [&](message::WindowClose& m) { on_close_requested(m.id); },
                 [&](message::WindowDestroy& m) { on_window_close(m.id); },
                 [&](message::User& m) { deliver(run_event::User{std::move(m.message)}); },
                 [&](message::Task& m) {
                   if (m.run) m.run();
                 },
             },
             message);
}

void NativeRuntime::deliver(RunEvent event) {
  // After the loop ends the callback is null, and events are dropped.
  if (callback_) callback_(event);
}

void NativeRuntime::handle_loop_event(platform::LoopEvent&& event, platform::ControlFlow& flow) {
  std::visit(Overloaded{
                 [&](platform::loop_event::NewEvents& e) {
                   // Only Init and Poll map to events; other start causes deliver nothing.
                   if (e.cause == platform::StartCause::Init) deliver(run_event::Ready{});
                   if (e.cause == platform::StartCause::Poll) deliver(run_event::Resumed{});
                 },
                 [&](platform::loop_event::Window& e) { handle_window_event(e.id, std::move(e.event)); },
                 [&](platform::loop_event::Posted&) { drain_messages(); },
                 [&](platform::loop_event::MainEventsCleared&) { deliver(run_event::MainEventsCleared{}); },
                 [&](platform::loop_event::LoopDestroyed&) { deliver(run_event::Exit{}); },
                 [&](platform::loop_event::Opened& e) { deliver(run_event::Opened{std::move(e.urls)}); },
                 [&](platform::loop_event::Reopen& e) { deliver(run_event::Reopen{e.has_visible_windows}); },
             },
             event);
  // Once set by the last-window flow, every later loop event asks the platform to exit.
  if (exit_code_) {
    flow.exit = true;
    flow.exit_code = *exit_code_;
  }
}

void NativeRuntime::handle_window_event(platform::WindowId native_id, platform::WindowEvent&& event) {
  RuntimeWindowId id;
  {
    std::lock_guard lock(window_ids_mutex_);
    auto it = window_ids_.find(native_id);
    // Unknown native ids, e.g. a window already removed, are ignored.
    if (it == window_ids_.end()) return;
    id = it->second;
  }
  auto found = store_.find(id);
  if (found == store_.end()) return;
  // Keep the entry alive while listeners run: they may post messages that
  // change the store.
  std::shared_ptr<WindowEntry> entry = found->second;

  if (std::optional<WindowEvent> converted = convert(event)) {
    // The callback sees the event before the listeners, the reverse of on_close_requested.
    // Listeners are copied under the lock and called without it, so a listener may add listeners.
    deliver(run_event::Window{entry->label, *converted});
    std::vector<WindowListener> listeners;
    {
      std::lock_guard lock(entry->listeners_mutex);
      for (auto& [listener_id, listener] : entry->listeners) listeners.push_back(listener);
    }
    for (auto& listener : listeners) listener(*converted);
  }

  if (std::holds_alternative<platform::window_event::CloseRequested>(event)) {
    on_close_requested(id);
  } else if (std::holds_alternative<platform::window_event::Destroyed>(event)) {
    // A repeated Destroyed cannot trigger ExitRequested again, because the mapping is erased and
    // the event returns early above.
    bool removed = store_.erase(id) > 0;
    {
      std::lock_guard lock(window_ids_mutex_);
      window_ids_.erase(native_id);
    }
    // With two windows, destroying the first leaves the store non-empty, so only the second asks
    // the callback whether to exit.
    if (removed && store_.empty()) {
      auto reply = ReplySlot<bool>::make();
      deliver(run_event::ExitRequested{std::nullopt, ExitRequestApi(reply)});
      std::optional<bool> prevent = reply->try_take();
      // With no answer, or an answer of false, the exit proceeds with code 0.
      if (!(prevent && *prevent)) exit_code_ = 0;
    }
  }
  // Resized: child web views that follow the window's size are laid out by
  // the backend's container; nothing more to do here.
}

void NativeRuntime::on_close_requested(RuntimeWindowId id) {
  // Listeners run before the callback, and either may set prevent through the shared reply slot.
  auto reply = ReplySlot<bool>::make();
  auto found = store_.find(id);
  if (found == store_.end()) return;
  std::shared_ptr<WindowEntry> entry = found->second;
  // The label is copied because listeners may change the store.
  std::string label = entry->label;

  WindowEvent event = window_event::CloseRequested{CloseRequestApi(reply)};
  std::vector<WindowListener> listeners;
  {
    std::lock_guard lock(entry->listeners_mutex);
    for (auto& [listener_id, listener] : entry->listeners) listeners.push_back(listener);
  }
  for (auto& listener : listeners) listener(event);
  deliver(run_event::Window{label, event});

  // With no answer, the close proceeds.
  std::optional<bool> prevent = reply->try_take();
  if (prevent && *prevent) return;
  on_window_close(id);
}

void NativeRuntime::on_window_close(RuntimeWindowId id) {
  auto found = store_.find(id);
  if (found == store_.end()) return;
  std::shared_ptr<WindowEntry> entry = found->second;
  // Web views go first: they live inside the native window.
  entry->webviews.clear();
  if (entry->native) {
    entry->native->destroy();
    // The object itself stays until the Destroyed report removes the entry,
    // so that late queries on it stay valid.
  }
}

void NativeRuntime::release_windows() {
  std::map<RuntimeWindowId, std::shared_ptr<WindowEntry>> released;
  // After the swap and the clearing of the mapping, late native events for these windows are
  // ignored. Entries held nowhere else are destroyed with `released`, each window after its web
  // views.
  released.swap(store_);
  {
    std::lock_guard lock(window_ids_mutex_);
    window_ids_.clear();
  }
  // Web views go before the windows that hold them.
  for (auto& [id, entry] : released) entry->webviews.clear();
}

Result<RuntimeWindowId> NativeRuntime::create_window(std::string label,
                                                     const platform::WindowAttributes& attributes) {
  // On failure nothing is recorded, and no runtime id is consumed.
  auto native = platform_->create_window(attributes);
  if (!native.ok()) return err(std::move(native).error());
  auto entry = std::make_shared<WindowEntry>();
  entry->label = std::move(label);
  entry->native = std::move(*native);
  // Runtime ids are independent of the native ids they map from.
  RuntimeWindowId id = next_window_id_++;
  {
    std::lock_guard lock(window_ids_mutex_);
    window_ids_[entry->native->id()] = id;
  }
  store_.emplace(id, std::move(entry));
  return id;
}

Result<RuntimeWebviewId> NativeRuntime::create_webview(RuntimeWindowId window, std::string label,
                                                       platform::WebviewAttributes attributes) {
  WindowEntry* entry = window_entry(window);
  // Also refused for an entry with no native window.
  if (!entry || !entry->native) return err(Error::runtime(RuntimeErrorKind::WindowNotFound));
  auto native = platform_->create_webview(*entry->native, std::move(attributes));
  if (!native.ok()) return err(std::move(native).error());
  // Web view ids are numbered across the whole runtime, not per window.
  RuntimeWebviewId id = next_webview_id_++;
  entry->webviews.push_back(WebviewEntry{id, std::move(label), std::move(*native)});
  return id;
}

NativeRuntime::WindowEntry* NativeRuntime::window_entry(RuntimeWindowId id) {
  auto found = store_.find(id);
  return found == store_.end() ? nullptr : found->second.get();
}

platform::NativeWindow* NativeRuntime::native_window(RuntimeWindowId id) {
  WindowEntry* entry = window_entry(id);
  return entry ? entry->native.get() : nullptr;
}

platform::NativeWebview* NativeRuntime::native_webview(RuntimeWindowId window, RuntimeWebviewId webview) {
  WindowEntry* entry = window_entry(window);
  if (!entry) return nullptr;
  // Searches only the given window, so a web view id paired with the wrong window gives null.
  for (auto& w : entry->webviews)
    if (w.id == webview) return w.native.get();
  return nullptr;
}

std::uint64_t NativeRuntime::add_window_event_listener(RuntimeWindowId window, WindowListener listener) {
  // The id is consumed and returned even when the window is unknown, in which case the listener is
  // dropped.
  std::uint64_t id = next_window_listener_id_++;
  // The store itself is main-thread only; listeners are added by the main
  // thread when a window is attached.
  if (WindowEntry* entry = window_entry(window)) {
    std::lock_guard lock(entry->listeners_mutex);
    entry->listeners.emplace(id, std::move(listener));
  }
  return id;
}

}  // namespace nuvel
