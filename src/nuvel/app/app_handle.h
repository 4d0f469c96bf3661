// AppHandle: the cloneable handle given to every hook and command.
//
// It carries the runtime handle, the shared AppManager and the event-loop
// record that names the main thread. Copies are cheap and may be used from
// any thread; what they reach documents its own thread rules.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "nuvel/app/state_manager.h"
#include "nuvel/result.h"
#include "nuvel/runtime/native_runtime.h"

namespace nuvel {

class AppManager;
class Plugin;
class Window;
class Webview;

// Names the thread that runs the event loop.
struct EventLoopRecord {
  std::mutex mutex;
  std::thread::id main_thread;  // guarded by mutex
};

class AppHandle {
 public:
  AppHandle(NativeRuntimeHandle runtime, std::shared_ptr<AppManager> manager,
            std::shared_ptr<EventLoopRecord> event_loop)
      : runtime_(std::move(runtime)), manager_(std::move(manager)), event_loop_(std::move(event_loop)) {}

  const NativeRuntimeHandle& runtime() const { return runtime_; }
  AppManager& manager() const { return *manager_; }
  const std::shared_ptr<AppManager>& shared_manager() const { return manager_; }

  // Registers and initializes one plugin: on success it replaces any plugin
  // of the same name and goes to the end of the store.
  Status plugin(std::shared_ptr<Plugin> plugin) const;

  // Defined in app_manager.h (they need the full AppManager).
  template <class T>
  bool manage(T value) const;
  template <class T>
  std::shared_ptr<T> try_state() const;

  std::optional<Window> get_window(const std::string& label) const;
  std::optional<Webview> get_webview(const std::string& label) const;

  std::thread::id main_thread() const;
  // Names the calling thread as the one running the event loop.
  void record_main_thread() const;
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread(); }

 private:
  NativeRuntimeHandle runtime_;
  std::shared_ptr<AppManager> manager_;
  std::shared_ptr<EventLoopRecord> event_loop_;
};

}  // namespace nuvel

