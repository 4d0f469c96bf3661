/*
 * Implements an in-memory backend in which windows and web views register with the platform by id
 * when built and remove themselves when destroyed. Their actions (close request, destroy, resize)
 * become window events queued on the platform, not delivered at once. Each iterate() delivers Init
 * once, then the events queued when it began in order, then one Posted if the proxy was woken,
 * then MainEventsCleared if anything was delivered. Scheme responders fill a ResponseSlot and wake
 * the proxy. When the handler asks to exit, LoopDestroyed follows once and the proxy is closed so
 * later wakes fail.
 */
#include "nuvel/runtime/headless/headless_platform.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace nuvel::headless {

using namespace platform;

// Wake-ups from any thread: a counter under a lock, and a condition variable
// that a blocking iteration waits on.
class HeadlessPlatform::Proxy final : public LoopProxy {
 public:
  // Returns false once close() has run, so senders learn the loop is gone. The notify happens
  // after the lock is released, so a woken waiter can take the mutex at once.
  bool wake() override {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      ++pending_;
    }
    cv_.notify_all();
    return true;
  }
  // Takes the pending wake-ups, waiting up to `wait` for one.
  int take(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // A zero wait never blocks. The predicate returns at once if a wake is already pending and
    // absorbs spurious wake-ups.
    if (wait.count() > 0) cv_.wait_for(lock, wait, [&] { return pending_ > 0; });
    // Resets the counter and returns how many wakes were merged: three wake() calls before one
    // take() give 3, and the caller delivers a single Posted for all of them.
    return std::exchange(pending_, 0);
  }
  bool any() {
    std::lock_guard lock(mutex_);
    return pending_ > 0;
  }
  // Only stops new wakes; a count already pending can still be taken.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int pending_ = 0;      // guarded by mutex_
  bool closed_ = false;  // guarded by mutex_
};

// ---------------------------------------------------------------------------

HeadlessWindow::HeadlessWindow(HeadlessPlatform& platform, WindowId id, WindowAttributes attributes)
    : platform_(platform), id_(id), attributes_(std::move(attributes)) {
  if (attributes_.position) {
    position_ = {static_cast<std::int32_t>(attributes_.position->x),
                 static_cast<std::int32_t>(attributes_.position->y)};
  }
  if (attributes_.icon) set_icon(*attributes_.icon);
  // set_icon has already copied the bytes into icon_, so icon_rgba() keeps them while attributes()
  // no longer carries the icon.
  attributes_.icon.reset();  // the borrowed bytes are not ours to keep
}

HeadlessWindow::~HeadlessWindow() { platform_.forget_window(id_); }

PhysicalSize HeadlessWindow::inner_size() const {
  // Logical size times scale factor, rounded: 800x600 at 2.0 gives 1600x1200, and a width of 801
  // at 1.25 gives 1001.25, reported as 1001.
  return {static_cast<std::uint32_t>(std::lround(attributes_.inner_size.width * scale_factor_)),
          static_cast<std::uint32_t>(std::lround(attributes_.inner_size.height * scale_factor_))};
}

PhysicalSize HeadlessWindow::outer_size() const {
  PhysicalSize inner = inner_size();
  // A title bar of 28 logical pixels when decorated.
  std::uint32_t bar = attributes_.decorations ? static_cast<std::uint32_t>(std::lround(28 * scale_factor_)) : 0;
  // The bar adds to the height only, e.g. 56 physical pixels at scale 2.0.
  return {inner.width, inner.height + bar};
}

void HeadlessWindow::set_icon(const IconView& icon) { icon_.assign(icon.rgba.begin(), icon.rgba.end()); }

void HeadlessWindow::request_close() {
  // Only queues CloseRequested; the window stays until someone calls destroy().
  if (!destroyed_) platform_.inject_window_event(id_, window_event::CloseRequested{});
}

void HeadlessWindow::destroy() {
  // Repeat calls do nothing. is_visible() turns false at once, while Destroyed reaches the handler
  // only at the next iteration.
  if (destroyed_) return;
  destroyed_ = true;
  attributes_.visible = false;
  platform_.inject_window_event(id_, window_event::Destroyed{});
}

void HeadlessWindow::resize(LogicalSize size) {
  attributes_.inner_size = size;
  // The reported size is physical, computed with the current scale factor.
  platform_.inject_window_event(id_, window_event::Resized{inner_size()});
}

// ---------------------------------------------------------------------------

void ResponseSlot::fill(SchemeResponse response) {
  std::lock_guard lock(mutex_);
  // A later fill replaces an earlier answer.
  response_ = std::move(response);
}

std::optional<SchemeResponse> ResponseSlot::get() const {
  std::lock_guard lock(mutex_);
  // Returns a copy under the lock, so a test may read while another thread fills.
  return response_;
}

bool ResponseSlot::ready() const {
  std::lock_guard lock(mutex_);
  return response_.has_value();
}

HeadlessWebview::HeadlessWebview(HeadlessPlatform& platform, WebviewId id, WindowId window,
                                 WebviewAttributes attributes)
    : platform_(platform), id_(id), window_(window), attributes_(std::move(attributes)) {
  // The initial URL is taken as is: neither the navigation handler nor the page load handler runs.
  url_ = attributes_.url;
}

HeadlessWebview::~HeadlessWebview() { platform_.forget_webview(id_); }

void HeadlessWebview::load_url(std::string_view url) {
  std::string target(url);
  // A vetoed navigation leaves url_ unchanged and reports nothing.
  if (!navigate(target)) return;
  url_ = target;
  if (attributes_.page_load_handler) {
    // Started and Finished are reported back to back, synchronously, with no loop iteration
    // between them.
    attributes_.page_load_handler(PageLoadEvent::Started, url_);
    attributes_.page_load_handler(PageLoadEvent::Finished, url_);
  }
}

std::shared_ptr<ResponseSlot> HeadlessWebview::send_scheme_request(SchemeRequest request) {
  auto slot = std::make_shared<ResponseSlot>();
  std::string scheme = request.uri.substr(0, request.uri.find(':'));
  for (auto& [name, handler] : attributes_.schemes) {
    if (name == scheme) {
      // The responder holds its own references to the slot and the proxy, so it may run on another
      // thread after this web view is gone.
      std::shared_ptr<LoopProxy> proxy = platform_.proxy();
      // The handler may answer at once or later from any thread. Filling before waking means the
      // Posted event that follows finds the answer ready. If the wake fails because the loop has
      // ended, the slot is still filled.
      handler(std::move(request), [slot, proxy](SchemeResponse response) {
        slot->fill(std::move(response));
        proxy->wake();
      });
      return slot;
    }
  }
  // Answered at once, without a wake-up.
  slot->fill(SchemeResponse{404, {}, {}});
  return slot;
}

void HeadlessWebview::post_ipc_message(std::string body, std::string url) {
  if (attributes_.ipc_handler) attributes_.ipc_handler(IpcMessage{std::move(body), std::move(url)});
}

bool HeadlessWebview::navigate(const std::string& url) {
  // No handler means every navigation is allowed.
  return !attributes_.navigation_handler || attributes_.navigation_handler(url);
}

bool HeadlessWebview::drag_drop(const DragDrop& event) {
  // No handler means the drop is reported as not handled.
  return attributes_.drag_drop_handler && attributes_.drag_drop_handler(event);
}

// ---------------------------------------------------------------------------

HeadlessPlatform::HeadlessPlatform() : proxy_(std::make_shared<Proxy>()) {
  // Two fixed monitors: the primary at the origin with a 30-pixel strip above its work area, and a
  // second at scale 2.0 placed just right of it at x = 1920.
  Monitor primary;
  primary.name = "Headless Display 1";
  primary.size = {1920, 1080};
  primary.work_area_size = {1920, 1050};
  primary.work_area_position = {0, 30};
  Monitor second;
  second.name = "Headless Display 2";
  second.size = {2560, 1440};
  second.position = {1920, 0};
  second.work_area_size = {2560, 1440};
  second.work_area_position = {1920, 0};
  second.scale_factor = 2.0;
  monitors_ = {primary, second};
}

// After this, wakes from responders or from the runtime that still hold the proxy return false.
HeadlessPlatform::~HeadlessPlatform() { proxy_->close(); }

std::shared_ptr<LoopProxy> HeadlessPlatform::proxy() { return proxy_; }

void HeadlessPlatform::start(LoopHandler handler) {
  // Until start() runs, iterate() does nothing and returns true.
  handler_ = std::move(handler);
  started_ = true;
}

void HeadlessPlatform::inject(LoopEvent event) { events_.push_back(std::move(event)); }

void HeadlessPlatform::inject_window_event(WindowId window, WindowEvent event) {
  inject(loop_event::Window{window, std::move(event)});
}

// An undelivered Init counts as pending, so run_pending() after start() delivers Init even with an
// empty queue.
bool HeadlessPlatform::has_pending() { return !init_delivered_ || !events_.empty() || proxy_->any(); }

void HeadlessPlatform::deliver(LoopEvent event) {
  // Once the loop has ended, every event is dropped.
  if (ended_) return;
  ControlFlow flow;
  handler_(std::move(event), flow);
  // LoopDestroyed gets a fresh ControlFlow whose requests are ignored, and it is delivered only
  // once because ended_ is set right after.
  if (flow.exit && !ended_) {
    exit_code_ = flow.exit_code;
    ControlFlow last;
    handler_(loop_event::LoopDestroyed{}, last);
    ended_ = true;
    proxy_->close();
  }
}

bool HeadlessPlatform::iterate(bool may_block) {
  if (!started_ || ended_) return !ended_;
  bool delivered = false;
  if (!init_delivered_) {
    init_delivered_ = true;
    deliver(loop_event::NewEvents{StartCause::Init});
    delivered = true;
  }
  // Events injected while this batch runs wait for the next iteration.
  std::size_t batch = events_.size();
  // If a handler ends the loop mid-batch, the events left in the queue are never delivered.
  for (std::size_t i = 0; i < batch && !ended_ && !events_.empty(); ++i) {
    LoopEvent next = std::move(events_.front());
    events_.pop_front();
    deliver(std::move(next));
    delivered = true;
  }
  if (!ended_) {
    // Blocks for up to 50 ms only when allowed, nothing was delivered this time and nothing is
    // queued; otherwise it just polls the wake counter.
    auto wait = (may_block && !delivered && events_.empty()) ? std::chrono::milliseconds(50)
                                                              : std::chrono::milliseconds(0);
    if (proxy_->take(wait) > 0) {
      deliver(loop_event::Posted{});
      delivered = true;
    }
  }
  // An idle iteration delivers nothing at all, not even MainEventsCleared.
  if (delivered && !ended_) deliver(loop_event::MainEventsCleared{});
  return !ended_;
}

bool HeadlessPlatform::run_until(const std::function<bool()>& done, int max_iterations) {
  for (int i = 0; i < max_iterations; ++i) {
    // `done` is checked before each step, so a condition that already holds costs no iteration.
    if (done()) return true;
    if (ended_) return done();
    if (has_pending()) {
      // Never iterates with blocking; when idle, each step waits at most 1 ms for a wake, which
      // bounds 100000 idle steps to about 100 s.
      iterate(false);
    } else if (proxy_->take(std::chrono::milliseconds(1)) > 0) {
      // A wake-up arrived while we waited: deliver it now.
      deliver(loop_event::Posted{});
      // Mirrors the end of iterate() for a wake that arrived during the short wait.
      if (!ended_) deliver(loop_event::MainEventsCleared{});
    }
  }
  return done();
}

void HeadlessPlatform::run_pending() {
  // The cap of 10000 stops a handler that keeps queuing events or waking the loop.
  for (int i = 0; i < 10000 && !ended_ && has_pending(); ++i) iterate(false);
}

Result<std::unique_ptr<NativeWindow>> HeadlessPlatform::create_window(const WindowAttributes& attributes) {
  // Ids start at 1 and only grow. The platform keeps a raw pointer while the caller owns the
  // window, whose destructor erases the entry.
  WindowId id = next_window_id_++;
  auto window = std::make_unique<HeadlessWindow>(*this, id, attributes);
  windows_[id] = window.get();
  return std::unique_ptr<NativeWindow>(std::move(window));
}

Result<std::unique_ptr<NativeWebview>> HeadlessPlatform::create_webview(NativeWindow& window,
                                                                        WebviewAttributes attributes) {
  WebviewId id = next_webview_id_++;
  // The web view keeps only the window's id, not a pointer to it.
  auto webview = std::make_unique<HeadlessWebview>(*this, id, window.id(), std::move(attributes));
  webviews_[id] = webview.get();
  return std::unique_ptr<NativeWebview>(std::move(webview));
}

std::optional<Monitor> HeadlessPlatform::primary_monitor() {
  // Empty after set_monitors({}).
  if (monitors_.empty()) return std::nullopt;
  return monitors_.front();
}

HeadlessWindow* HeadlessPlatform::window(WindowId id) {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<HeadlessWindow*> HeadlessPlatform::windows() {
  std::vector<HeadlessWindow*> out;
  for (auto& [id, w] : windows_) out.push_back(w);
  return out;
}

HeadlessWebview* HeadlessPlatform::webview(WebviewId id) {
  auto it = webviews_.find(id);
  return it == webviews_.end() ? nullptr : it->second;
}

std::vector<HeadlessWebview*> HeadlessPlatform::webviews() {
  std::vector<HeadlessWebview*> out;
  for (auto& [id, w] : webviews_) out.push_back(w);
  return out;
}

HeadlessWebview* HeadlessPlatform::webview_by_label(const std::string& label) {
  // Scans in id order, so with duplicate labels the lowest id wins.
  for (auto& [id, w] : webviews_)
    if (w->attributes().label == label) return w;
  return nullptr;
}

void HeadlessPlatform::forget_window(WindowId id) { windows_.erase(id); }
void HeadlessPlatform::forget_webview(WebviewId id) { webviews_.erase(id); }

}  // namespace nuvel::headless
