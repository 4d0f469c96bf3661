// Run events: what the native runtime reports to the application callback,
// translated from the platform's loop events (see native_runtime.h).
//
// Values only; they are created and delivered on the main thread. The reply
// channels inside CloseRequested and ExitRequested must be answered during
// the listener's own call: they are read without waiting right after it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "nuvel/menu/menu_event.h"
#include "nuvel/runtime/platform.h"
#include "nuvel/runtime/reply_slot.h"

namespace nuvel {

// The application's own message kind carried by the event loop.
struct EventLoopMessage {
  MenuEvent menu_event;
};

// Lets a close-request listener keep the window open.
class CloseRequestApi {
 public:
  explicit CloseRequestApi(std::shared_ptr<ReplySlot<bool>> slot) : slot_(std::move(slot)) {}
  void prevent() const { slot_->send(true); }

 private:
  std::shared_ptr<ReplySlot<bool>> slot_;
};

// Lets an exit-request listener keep the program running.
class ExitRequestApi {
 public:
  explicit ExitRequestApi(std::shared_ptr<ReplySlot<bool>> slot) : slot_(std::move(slot)) {}
  void prevent() const { slot_->send(true); }

 private:
  std::shared_ptr<ReplySlot<bool>> slot_;
};

namespace window_event {
using platform::window_event::Destroyed;
using platform::window_event::Focused;
using platform::window_event::Moved;
using platform::window_event::Resized;
using platform::window_event::ScaleFactorChanged;
using platform::window_event::ThemeChanged;
struct CloseRequested {
  CloseRequestApi api;
};
}  // namespace window_event

using WindowEvent = std::variant<window_event::Resized, window_event::Moved, window_event::CloseRequested,
                                 window_event::Destroyed, window_event::Focused, window_event::ScaleFactorChanged,
                                 platform::DragDrop, window_event::ThemeChanged>;

// Web views report drag and drop only.
using WebviewEvent = platform::DragDrop;

namespace run_event {
struct Exit {};
struct ExitRequested {
  std::optional<int> code;
  ExitRequestApi api;
};
struct Window {
  std::string label;
  WindowEvent event;
};
struct Webview {
  std::string label;
  WebviewEvent event;
};
struct Ready {};
struct Resumed {};
struct MainEventsCleared {};
struct Opened {
  std::vector<std::string> urls;
};
struct Reopen {
  bool has_visible_windows = false;
};
struct User {
  EventLoopMessage message;
};
}  // namespace run_event

using RunEvent = std::variant<run_event::Exit, run_event::ExitRequested, run_event::Window, run_event::Webview,
                              run_event::Ready, run_event::Resumed, run_event::MainEventsCleared, run_event::Opened,
                              run_event::Reopen, run_event::User>;

}  // namespace nuvel
