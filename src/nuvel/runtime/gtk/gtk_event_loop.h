// GtkEventLoop: the platform's event loop over GLib's default main context.
//
// Native signal handlers never call the loop handler directly: they queue a
// LoopEvent with post(), and a default-priority idle source drains the queue.
// The handler therefore never runs re-entrantly (a handler that destroys a
// window sees Destroyed later, not inside its own call), and events keep the
// order in which they were posted. After each batch a low-priority idle
// delivers MainEventsCleared.
//
// Thread rules: everything here belongs to the main thread (the thread that
// created the loop) except the proxy, whose wake() may be called anywhere.
#pragma once

#include <deque>
#include <memory>
#include <thread>

#include "nuvel/runtime/platform.h"

namespace nuvel::gtk {

class GtkEventLoop {
 public:
  GtkEventLoop();
  ~GtkEventLoop();
  GtkEventLoop(const GtkEventLoop&) = delete;
  GtkEventLoop& operator=(const GtkEventLoop&) = delete;

  void start(platform::LoopHandler handler);
  bool iterate(bool may_block);
  int exit_code() const { return flow_.exit_code; }
  std::shared_ptr<platform::LoopProxy> proxy();

  // Queues an event for the handler. Main thread only.
  void post(platform::LoopEvent event);

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  bool ended() const { return ended_; }

 private:
  class Proxy;

  void schedule_drain();
  void drain();
  void deliver(platform::LoopEvent&& event);
  void end();

  std::thread::id main_thread_;
  platform::LoopHandler handler_;
  platform::ControlFlow flow_;
  std::deque<platform::LoopEvent> queue_;
  unsigned drain_source_ = 0;    // pending idle that drains queue_, 0 when none
  unsigned cleared_source_ = 0;  // pending MainEventsCleared idle, 0 when none
  bool started_ = false;
  bool ended_ = false;  // LoopDestroyed delivered
  std::shared_ptr<Proxy> proxy_;
};

}  // namespace nuvel::gtk
