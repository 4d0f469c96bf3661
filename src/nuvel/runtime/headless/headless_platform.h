// The headless backend: an in-memory window, web view and event-loop facility
// for fast, deterministic tests of the host.
//
// The loop runs on the thread that created the platform. Tests drive it:
// they inject native events (delivered in injection order at the next
// iteration), capture every script evaluated in a web view, send requests to
// its custom schemes, post IPC messages, and iterate step by step or until a
// condition holds, without ending the test process.
//
// Thread rules: everything is main-thread only except the LoopProxy and the
// scheme responders, which may be used from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "nuvel/runtime/platform.h"

namespace nuvel::headless {

class HeadlessPlatform;

class HeadlessWindow final : public platform::NativeWindow {
 public:
  HeadlessWindow(HeadlessPlatform& platform, platform::WindowId id, platform::WindowAttributes attributes);
  ~HeadlessWindow() override;

  platform::WindowId id() const override { return id_; }
  std::string title() const override { return attributes_.title; }
  void set_title(std::string_view title) override { attributes_.title = title; }
  platform::PhysicalSize inner_size() const override;
  platform::PhysicalSize outer_size() const override;
  platform::PhysicalPosition inner_position() const override { return position_; }
  platform::PhysicalPosition outer_position() const override { return position_; }
  double scale_factor() const override { return scale_factor_; }
  bool is_visible() const override { return attributes_.visible && !destroyed_; }
  void set_icon(const platform::IconView& icon) override;
  void request_close() override;
  void destroy() override;

  // Test controls and observations.
  const platform::WindowAttributes& attributes() const { return attributes_; }
  bool destroyed() const { return destroyed_; }
  const std::vector<std::uint8_t>& icon_rgba() const { return icon_; }
  // Changes the size as a user would and reports Resized.
  void resize(platform::LogicalSize size);
  void set_scale_factor(double scale) { scale_factor_ = scale; }

 private:
  HeadlessPlatform& platform_;
  platform::WindowId id_;
  platform::WindowAttributes attributes_;
  platform::PhysicalPosition position_;
  double scale_factor_ = 1.0;
  std::vector<std::uint8_t> icon_;
  bool destroyed_ = false;
};

// The answer to a scheme request sent by a test; filled from any thread.
class ResponseSlot {
 public:
  void fill(platform::SchemeResponse response);
  std::optional<platform::SchemeResponse> get() const;
  bool ready() const;

 private:
  mutable std::mutex mutex_;
  std::optional<platform::SchemeResponse> response_;  // guarded by mutex_
};

class HeadlessWebview final : public platform::NativeWebview {
 public:
  HeadlessWebview(HeadlessPlatform& platform, platform::WebviewId id, platform::WindowId window,
                  platform::WebviewAttributes attributes);
  ~HeadlessWebview() override;

  platform::WebviewId id() const override { return id_; }
  std::string url() const override { return url_; }
  void evaluate_script(std::string_view script) override { evaluated_.emplace_back(script); }
  void load_url(std::string_view url) override;
  void reload() override { load_url(url_); }

  // Test controls and observations.
  const platform::WebviewAttributes& attributes() const { return attributes_; }
  platform::WindowId window() const { return window_; }
  const std::vector<std::string>& evaluated_scripts() const { return evaluated_; }
  void clear_evaluated_scripts() { evaluated_.clear(); }
  // Sends a request to the custom scheme named by the URI's scheme; an
  // unknown scheme is answered 404 at once.
  std::shared_ptr<ResponseSlot> send_scheme_request(platform::SchemeRequest request);
  // Posts a message through the message channel, as a page at `url` would.
  void post_ipc_message(std::string body, std::string url);
  // Simulates a navigation; returns whether the navigation handler allowed it.
  bool navigate(const std::string& url);
  // Delivers a drag and drop report to the web view's handler.
  bool drag_drop(const platform::DragDrop& event);

 private:
  HeadlessPlatform& platform_;
  platform::WebviewId id_;
  platform::WindowId window_;
  platform::WebviewAttributes attributes_;
  std::string url_;
  std::vector<std::string> evaluated_;
};

class HeadlessPlatform final : public platform::Platform {
 public:
  HeadlessPlatform();
  ~HeadlessPlatform() override;

  void start(platform::LoopHandler handler) override;
  bool iterate(bool may_block) override;
  int exit_code() const override { return exit_code_; }
  std::shared_ptr<platform::LoopProxy> proxy() override;

  Result<std::unique_ptr<platform::NativeWindow>> create_window(
      const platform::WindowAttributes& attributes) override;
  Result<std::unique_ptr<platform::NativeWebview>> create_webview(platform::NativeWindow& window,
                                                                  platform::WebviewAttributes attributes) override;

  std::vector<platform::Monitor> monitors() override { return monitors_; }
  std::optional<platform::Monitor> primary_monitor() override;
  Result<platform::PhysicalPosition> cursor_position() override { return cursor_; }
  void set_menu_activation_handler(std::function<void(const std::string& id)> handler) override {
    menu_activation_ = std::move(handler);
  }

  // ---- Test controls ----------------------------------------------------
  // Queues a native event for the next iteration.
  void inject(platform::LoopEvent event);
  void inject_window_event(platform::WindowId window, platform::WindowEvent event);
  // Iterates without blocking until `done` holds or the loop ends; returns
  // whether `done` holds. `max_iterations` bounds a test that would hang.
  bool run_until(const std::function<bool()>& done, int max_iterations = 100000);
  // Iterates until nothing is pending.
  void run_pending();
  bool ended() const { return ended_; }

  HeadlessWindow* window(platform::WindowId id);
  std::vector<HeadlessWindow*> windows();
  HeadlessWebview* webview(platform::WebviewId id);
  std::vector<HeadlessWebview*> webviews();
  // The web view whose attributes carry `label`.
  HeadlessWebview* webview_by_label(const std::string& label);

  void set_monitors(std::vector<platform::Monitor> monitors) { monitors_ = std::move(monitors); }
  void set_cursor_position(platform::PhysicalPosition position) { cursor_ = position; }
  // Activates a menu item as a click would.
  void activate_menu_item(const std::string& id) {
    if (menu_activation_) menu_activation_(id);
  }

 private:
  friend class HeadlessWindow;
  friend class HeadlessWebview;
  class Proxy;

  void forget_window(platform::WindowId id);
  void forget_webview(platform::WebviewId id);
  void deliver(platform::LoopEvent event);
  bool has_pending();

  platform::LoopHandler handler_;
  bool started_ = false;
  bool init_delivered_ = false;
  bool ended_ = false;
  int exit_code_ = 0;
  std::deque<platform::LoopEvent> events_;  // main thread
  std::shared_ptr<Proxy> proxy_;
  std::map<platform::WindowId, HeadlessWindow*> windows_;
  std::map<platform::WebviewId, HeadlessWebview*> webviews_;
  platform::WindowId next_window_id_ = 1;
  platform::WebviewId next_webview_id_ = 1;
  std::vector<platform::Monitor> monitors_;
  platform::PhysicalPosition cursor_{120, 80};
  std::function<void(const std::string& id)> menu_activation_;
};

}  // namespace nuvel::headless
