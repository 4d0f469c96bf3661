// The platform interface: the native window, event-loop, web-view (and, later,
// menu) facilities that the portable core drives.
//
// One implementation exists per backend under runtime/<backend>/: `headless`
// (in-memory, for tests), `gtk` (GTK3 + WebKitGTK 4.1) and, later, macOS. No
// backend type appears here; the core sees only these interfaces.
//
// Thread rules: a Platform and every object it creates belong to the thread
// that created the Platform (the main thread). Only LoopProxy::wake() and the
// SchemeResponder callables may be used from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "nuvel/result.h"

namespace nuvel::platform {

// Backend-assigned ids, unique for the life of the Platform.
using WindowId = std::uint64_t;
using WebviewId = std::uint64_t;

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};
struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};
struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

enum class Theme { Light, Dark };

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba&) const = default;
};

// An RGBA image, 8 bits a channel, rows from the top, not premultiplied.
// The bytes are borrowed: the owner keeps them alive while the call runs.
struct IconView {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Monitor {
  std::optional<std::string> name;
  PhysicalSize size;
  PhysicalPosition position;
  PhysicalSize work_area_size;
  PhysicalPosition work_area_position;
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

// ---------------------------------------------------------------------------
// Events reported by the native loop.

struct DragDrop {
  enum class Kind { Enter, Over, Drop, Leave };
  Kind kind = Kind::Enter;
  std::vector<std::string> paths;  // Enter and Drop only
  double x = 0;                    // physical pixels, relative to the web view
  double y = 0;
  bool operator==(const DragDrop&) const = default;
};

namespace window_event {
struct Resized {
  PhysicalSize size;
};
struct Moved {
  PhysicalPosition position;
};
struct CloseRequested {};
struct Destroyed {};
struct Focused {
  bool focused = false;
};
struct ScaleFactorChanged {
  double scale_factor = 1.0;
  PhysicalSize inner_size;
};
struct ThemeChanged {
  Theme theme = Theme::Light;
};
}  // namespace window_event

using WindowEvent = std::variant<window_event::Resized, window_event::Moved, window_event::CloseRequested,
                                 window_event::Destroyed, window_event::Focused, window_event::ScaleFactorChanged,
                                 DragDrop, window_event::ThemeChanged>;

enum class StartCause { Init, Poll, ResumeTimeReached, WaitCancelled };

namespace loop_event {
struct NewEvents {
  StartCause cause = StartCause::Init;
};
struct Window {
  WindowId id = 0;
  WindowEvent event;
};
// The LoopProxy was signalled: the owner drains its own message channel.
struct Posted {};
struct MainEventsCleared {};
struct LoopDestroyed {};
struct Opened {
  std::vector<std::string> urls;
};
struct Reopen {
  bool has_visible_windows = false;
};
}  // namespace loop_event

using LoopEvent = std::variant<loop_event::NewEvents, loop_event::Window, loop_event::Posted,
                               loop_event::MainEventsCleared, loop_event::LoopDestroyed, loop_event::Opened,
                               loop_event::Reopen>;

// Set by the loop handler after each event. Once `exit` is set the loop
// delivers LoopDestroyed and ends with `exit_code`.
struct ControlFlow {
  bool exit = false;
  int exit_code = 0;
};

using LoopHandler = std::function<void(LoopEvent&&, ControlFlow&)>;

// Wakes the main loop from any thread; the loop then delivers one Posted
// event. Returns false when the loop has ended (nothing will be delivered).
class LoopProxy {
 public:
  virtual ~LoopProxy() = default;
  virtual bool wake() = 0;
};

// ---------------------------------------------------------------------------
// Windows.

struct WindowAttributes {
  std::string title = "Nuvel App";
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalSize> max_inner_size;
  std::optional<LogicalPosition> position;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool focused = true;
  bool focusable = true;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool maximized = false;
  bool shadow = true;
  bool transparent = false;
  bool skip_taskbar = false;
  std::optional<Theme> theme;
  std::optional<Rgba> background_color;
  std::optional<IconView> icon;
  std::optional<WindowId> parent;
};

// A native top-level window. Main thread only.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual WindowId id() const = 0;

  virtual std::string title() const = 0;
  virtual void set_title(std::string_view title) = 0;
  virtual PhysicalSize inner_size() const = 0;
  virtual PhysicalSize outer_size() const = 0;
  virtual PhysicalPosition inner_position() const = 0;
  virtual PhysicalPosition outer_position() const = 0;
  virtual double scale_factor() const = 0;
  virtual bool is_visible() const = 0;
  virtual void set_icon(const IconView& icon) = 0;

  // Asks the window to close as if the user had clicked its close button:
  // the backend then reports CloseRequested.
  virtual void request_close() = 0;
  // Releases the native window; the backend reports Destroyed afterwards
  // (possibly from a later loop iteration).
  virtual void destroy() = 0;
};

// ---------------------------------------------------------------------------
// Web views.

struct InitScript {
  std::string source;
  bool main_frame_only = true;
};

struct SchemeRequest {
  std::string method;
  std::string uri;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

struct SchemeResponse {
  std::uint16_t status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// Answers one scheme request. Callable from any thread, exactly once.
using SchemeResponder = std::function<void(SchemeResponse)>;
// Handles one request of a custom scheme; may answer later through the
// responder. Called on the main thread.
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// A message posted by a page through the message channel.
struct IpcMessage {
  std::string body;
  // The URL of the document that posted the message, as far as the backend
  // can tell.
  std::string url;
};

enum class PageLoadEvent { Started, Finished };

struct DownloadEvent {
  enum class Kind { Requested, Finished };
  Kind kind = Kind::Requested;
  std::string url;
  std::filesystem::path destination;  // Requested: may be changed by the handler
  bool success = false;               // Finished
};

struct WebviewAttributes {
  std::string label;
  std::string url;
  std::optional<std::string> user_agent;
  std::vector<InitScript> scripts;
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
  std::function<void(IpcMessage)> ipc_handler;
  // Asked before each navigation of the top frame; false refuses it.
  std::function<bool(const std::string& url)> navigation_handler;
  std::function<void(PageLoadEvent, const std::string& url)> page_load_handler;
  // Optional hooks: unset ones get the engine's default handling.
  std::function<void(const std::string& title)> title_handler;
  std::function<bool(DownloadEvent&)> download_handler;
  std::function<bool(const std::string& url)> new_window_handler;
  // Set only when drag and drop is enabled; returns whether it was handled.
  std::function<bool(const DragDrop&)> drag_drop_handler;
  std::optional<std::filesystem::path> data_directory;
  std::optional<std::string> proxy_url;
  std::optional<Rgba> background_color;
  bool focus = true;
  bool transparent = false;
  bool incognito = false;
  bool devtools = false;
  bool javascript_disabled = false;
  bool zoom_hotkeys_enabled = false;
};

// A web view inside a NativeWindow. Main thread only.
class NativeWebview {
 public:
  virtual ~NativeWebview() = default;
  virtual WebviewId id() const = 0;
  virtual std::string url() const = 0;
  // Evaluates a script in the top frame without waiting for it to run.
  virtual void evaluate_script(std::string_view script) = 0;
  virtual void load_url(std::string_view url) = 0;
  virtual void reload() = 0;
};

// ---------------------------------------------------------------------------

// The whole facility. One per process, created and used on the main thread.
class Platform {
 public:
  virtual ~Platform() = default;

  // Installs the loop handler. The first event delivered is
  // NewEvents{StartCause::Init}.
  virtual void start(LoopHandler handler) = 0;
  // Runs one loop iteration: delivers what is pending (waiting for something
  // when `may_block`). Returns false once LoopDestroyed has been delivered.
  virtual bool iterate(bool may_block) = 0;
  // Iterates until the loop ends; returns its exit code.
  int run() {
    while (iterate(true)) {
    }
    return exit_code();
  }
  virtual int exit_code() const = 0;

  virtual std::shared_ptr<LoopProxy> proxy() = 0;

  virtual Result<std::unique_ptr<NativeWindow>> create_window(const WindowAttributes& attributes) = 0;
  virtual Result<std::unique_ptr<NativeWebview>> create_webview(NativeWindow& window,
                                                                WebviewAttributes attributes) = 0;

  virtual std::vector<Monitor> monitors() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  virtual Result<PhysicalPosition> cursor_position() = 0;

  // The one process-wide handler of menu item activations, given the item's
  // id. Called on the main thread.
  virtual void set_menu_activation_handler(std::function<void(const std::string& id)> handler) = 0;
};

}  // namespace nuvel::platform
