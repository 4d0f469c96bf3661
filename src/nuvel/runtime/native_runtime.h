// NativeRuntime: owner of the native event loop, the window store and the
// posting proxy.
//
// The runtime translates the platform's loop events into RunEvents for the
// application callback, runs the close-request flow, ends the loop when the
// last window is gone, and carries messages posted from any thread into the
// loop.
//
// Thread rules: create, start, iterate and run on the main thread; everything
// marked "main thread" likewise. send_user_message() and run_on_main() are safe
// from any thread; from the main thread they run the message at once, inside
// the call. The window store has no lock: only the main thread touches it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "nuvel/error.h"
#include "nuvel/result.h"
#include "nuvel/runtime/platform.h"
#include "nuvel/runtime/reply_slot.h"
#include "nuvel/runtime/run_event.h"

namespace nuvel {

using RuntimeWindowId = std::uint64_t;
using RuntimeWebviewId = std::uint64_t;

namespace message {
struct WindowClose {
  RuntimeWindowId id = 0;
};
struct WindowDestroy {
  RuntimeWindowId id = 0;
};
struct User {
  EventLoopMessage message;
};
// Main-thread work of commands. Destroying it unrun (the loop ended) is how a
// waiting sender learns that no answer will come.
struct Task {
  std::function<void()> run;
};
}  // namespace message

using Message = std::variant<message::WindowClose, message::WindowDestroy, message::User, message::Task>;

class NativeRuntime;

// Cloneable, any-thread handle on the runtime.
class NativeRuntimeHandle {
 public:
  NativeRuntimeHandle() = default;
  explicit NativeRuntimeHandle(std::shared_ptr<NativeRuntime> runtime) : runtime_(std::move(runtime)) {}

  // Posts a message into the loop (handled at once on the main thread).
  // Fails with the runtime error "failed to send message to the webview" once
  // the loop has ended.
  Status send_user_message(Message message) const;

  // Runs `f` on the main thread and returns its value: at once when called on
  // the main thread, otherwise posted, with the caller blocked on a one-slot
  // reply. Never call from the main thread while it waits on a worker.
  template <class F>
  auto run_on_main(F&& f) const -> Result<std::conditional_t<std::is_void_v<std::invoke_result_t<F>>, std::monostate,
                                                             std::invoke_result_t<F>>>;

  bool is_main_thread() const;
  NativeRuntime& runtime() const { return *runtime_; }
  const std::shared_ptr<NativeRuntime>& shared() const { return runtime_; }

 private:
  std::shared_ptr<NativeRuntime> runtime_;
};

class NativeRuntime : public std::enable_shared_from_this<NativeRuntime> {
 public:
  using Callback = std::function<void(RunEvent&)>;
  using WindowListener = std::function<void(const WindowEvent&)>;

  // A web view as the window store keeps it.
  struct WebviewEntry {
    RuntimeWebviewId id = 0;
    std::string label;
    std::unique_ptr<platform::NativeWebview> native;
  };

  // One window of the store.
  struct WindowEntry {
    std::string label;
    std::unique_ptr<platform::NativeWindow> native;  // absent once released
    std::vector<WebviewEntry> webviews;
    std::mutex listeners_mutex;
    std::map<std::uint64_t, WindowListener> listeners;  // guarded by listeners_mutex
  };

  // Main thread. `platform` must have been created on this thread.
  static Result<std::shared_ptr<NativeRuntime>> create(std::unique_ptr<platform::Platform> platform);
  ~NativeRuntime();

  NativeRuntimeHandle handle() { return NativeRuntimeHandle(shared_from_this()); }

  // Main thread: hands the loop to `callback`. start() + iterate() let tests
  // drive the loop step by step; run() iterates until the loop ends and
  // returns its exit code.
  void start(Callback callback);
  bool iterate(bool may_block);
  int run(Callback callback);
  bool ended() const { return ended_.load(); }

  // Any thread.
  Status send_user_message(Message message);
  bool is_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  std::thread::id main_thread() const { return main_thread_; }

  // ---- Main thread only -------------------------------------------------
  platform::Platform& platform() { return *platform_; }

  // Creates a native window and records it in the store under `label`.
  Result<RuntimeWindowId> create_window(std::string label, const platform::WindowAttributes& attributes);
  // Creates a web view inside a stored window.
  Result<RuntimeWebviewId> create_webview(RuntimeWindowId window, std::string label,
                                          platform::WebviewAttributes attributes);
  WindowEntry* window_entry(RuntimeWindowId id);
  platform::NativeWindow* native_window(RuntimeWindowId id);
  platform::NativeWebview* native_webview(RuntimeWindowId window, RuntimeWebviewId webview);
  std::size_t window_count() const { return store_.size(); }

  // Any thread (the entry's listener map has its own lock); ids are unique
  // across windows.
  std::uint64_t add_window_event_listener(RuntimeWindowId window, WindowListener listener);

  void on_close_requested(RuntimeWindowId id);
  void on_window_close(RuntimeWindowId id);
  // Drops every window entry with its native objects and listeners; for an
  // application that goes away while its loop still runs (their handlers
  // hold handles that lead back to the runtime).
  void release_windows();

 private:
  explicit NativeRuntime(std::unique_ptr<platform::Platform> platform);

  void handle_loop_event(platform::LoopEvent&& event, platform::ControlFlow& flow);
  void handle_window_event(platform::WindowId native_id, platform::WindowEvent&& event);
  void handle_message(Message&& message);
  void drain_messages();
  void deliver(RunEvent event);
  void shut_down_channel();

  std::unique_ptr<platform::Platform> platform_;
  std::shared_ptr<platform::LoopProxy> proxy_;
  std::thread::id main_thread_;
  Callback callback_;  // main thread
  std::optional<int> exit_code_;  // main thread: set when the loop must end
  std::atomic<bool> ended_{false};

  std::mutex queue_mutex_;
  std::deque<Message> queue_;  // guarded by queue_mutex_
  bool closed_ = false;        // guarded by queue_mutex_

  // Ordered by runtime window id; main thread only.
  std::map<RuntimeWindowId, std::shared_ptr<WindowEntry>> store_;
  std::mutex window_ids_mutex_;
  std::map<platform::WindowId, RuntimeWindowId> window_ids_;  // guarded by window_ids_mutex_

  std::atomic<RuntimeWindowId> next_window_id_{0};
  std::atomic<RuntimeWebviewId> next_webview_id_{0};
  std::atomic<std::uint64_t> next_window_listener_id_{0};
};

template <class F>
auto NativeRuntimeHandle::run_on_main(F&& f) const
    -> Result<std::conditional_t<std::is_void_v<std::invoke_result_t<F>>, std::monostate, std::invoke_result_t<F>>> {
  using R = std::invoke_result_t<F>;
  using V = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  auto call = [&f]() -> V {
    if constexpr (std::is_void_v<R>) {
      f();
      return {};
    } else {
      return f();
    }
  };
  if (is_main_thread()) return call();

  // Sends nothing when the task is destroyed unrun, which wakes the waiter.
  struct Completion {
    std::shared_ptr<ReplySlot<std::optional<V>>> slot = ReplySlot<std::optional<V>>::make();
    bool done = false;
    ~Completion() {
      if (!done) slot->send(std::nullopt);
    }
  };
  auto completion = std::make_shared<Completion>();
  auto slot = completion->slot;
  // std::function needs a copyable closure: share the callable.
  auto fn = std::make_shared<std::decay_t<F>>(std::forward<F>(f));
  auto task = [completion, fn]() {
    if constexpr (std::is_void_v<R>) {
      (*fn)();
      completion->slot->send(V{});
    } else {
      completion->slot->send((*fn)());
    }
    completion->done = true;
  };
  NUVEL_TRY(send_user_message(message::Task{std::move(task)}));
  completion.reset();
  std::optional<V> value = slot->take();
  if (!value) return err(Error::runtime(RuntimeErrorKind::FailedToReceiveMessage));
  return std::move(*value);
}

}  // namespace nuvel
