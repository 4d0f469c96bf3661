// ReplySlot<T>: a one-slot reply channel. The sender side may be copied and
// used from any thread; the receiver looks for a reply without waiting
// (try_take) or blocks for one (take). Used for close and exit vetoes and for
// the answers of work posted to the main thread.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace nuvel {

template <class T>
class ReplySlot {
 public:
  static std::shared_ptr<ReplySlot> make() { return std::make_shared<ReplySlot>(); }

  // Stores the reply; a later reply replaces an unread one.
  void send(T value) {
    {
      std::lock_guard lock(mutex_);
      value_ = std::move(value);
    }
    ready_.notify_all();
  }

  std::optional<T> try_take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::nullopt);
  }

  T take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return value_.has_value(); });
    T out = std::move(*value_);
    value_.reset();
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<T> value_;  // guarded by mutex_
};

}  // namespace nuvel
