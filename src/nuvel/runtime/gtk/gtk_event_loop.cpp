#include "nuvel/runtime/gtk/gtk_event_loop.h"

#include <glib.h>

#include <cassert>
#include <mutex>
#include <utility>

namespace nuvel::gtk {

namespace le = platform::loop_event;

// The proxy outlives the loop (the core may keep it on other threads), so it
// holds its own state: whether the loop has ended, and the loop to post to.
class GtkEventLoop::Proxy final : public platform::LoopProxy {
 public:
  explicit Proxy(GtkEventLoop* loop) : loop_(loop) {}

  bool wake() override {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    // An idle source attached from here is thread-safe and never runs the
    // callback inside wake() itself, even on the main thread. The source
    // holds a reference to the proxy, released by the destroy-notify, so a
    // wake that is never dispatched leaks nothing the proxy owns.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    auto* self = new std::shared_ptr<Proxy>(self_.lock());
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          auto& proxy = *static_cast<std::shared_ptr<Proxy>*>(data);
          // Runs on the main thread, the only thread that changes loop_.
          if (proxy->loop_ != nullptr && !proxy->loop_->ended()) proxy->loop_->post(le::Posted{});
          return G_SOURCE_REMOVE;
        },
        self, [](gpointer data) { delete static_cast<std::shared_ptr<Proxy>*>(data); });
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
    return true;
  }

  void set_self(const std::shared_ptr<Proxy>& self) { self_ = self; }

  // Main thread: the loop ended or is going away.
  void close() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    loop_ = nullptr;
  }

 private:
  std::mutex mutex_;
  bool ended_ = false;            // guarded by mutex_
  GtkEventLoop* loop_ = nullptr;  // written under mutex_, read on the main thread
  std::weak_ptr<Proxy> self_;
};

GtkEventLoop::GtkEventLoop() : main_thread_(std::this_thread::get_id()) {
  proxy_ = std::make_shared<Proxy>(this);
  proxy_->set_self(proxy_);
}

GtkEventLoop::~GtkEventLoop() {
  proxy_->close();
  if (drain_source_ != 0) g_source_remove(drain_source_);
  if (cleared_source_ != 0) g_source_remove(cleared_source_);
}

std::shared_ptr<platform::LoopProxy> GtkEventLoop::proxy() { return proxy_; }

void GtkEventLoop::start(platform::LoopHandler handler) {
  assert(on_main_thread());
  handler_ = std::move(handler);
  started_ = true;
  queue_.emplace_front(le::NewEvents{platform::StartCause::Init});
  schedule_drain();
}

bool GtkEventLoop::iterate(bool may_block) {
  assert(on_main_thread());
  if (ended_) return false;
  g_main_context_iteration(nullptr, may_block ? TRUE : FALSE);
  return !ended_;
}

void GtkEventLoop::post(platform::LoopEvent event) {
  assert(on_main_thread());
  if (ended_) return;
  queue_.push_back(std::move(event));
  if (started_) schedule_drain();
}

void GtkEventLoop::schedule_drain() {
  if (drain_source_ != 0) return;
  drain_source_ = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkEventLoop*>(data);
        self->drain_source_ = 0;
        self->drain();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkEventLoop::drain() {
  while (!queue_.empty() && !ended_) {
    platform::LoopEvent event = std::move(queue_.front());
    queue_.pop_front();
    deliver(std::move(event));
  }
}

void GtkEventLoop::deliver(platform::LoopEvent&& event) {
  const bool cleared = std::holds_alternative<le::MainEventsCleared>(event);
  handler_(std::move(event), flow_);
  if (flow_.exit) {
    end();
    return;
  }
  if (!cleared && cleared_source_ == 0) {
    // Low priority: runs once GTK has also handled its own pending work
    // (layout, drawing), which is what "the batch is over" means here.
    cleared_source_ = g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<GtkEventLoop*>(data);
          self->cleared_source_ = 0;
          if (!self->ended_) self->deliver(le::MainEventsCleared{});
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
}

void GtkEventLoop::end() {
  ended_ = true;
  proxy_->close();
  queue_.clear();
  if (cleared_source_ != 0) {
    g_source_remove(cleared_source_);
    cleared_source_ = 0;
  }
  handler_(le::LoopDestroyed{}, flow_);
}

}  // namespace nuvel::gtk
