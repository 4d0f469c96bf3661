// Guarded<T>: a value and the mutex that guards it, in one object.
//
// A lock is found "broken" when an earlier holder left its critical section by
// an exception (a failing plugin or listener): the value may be half-changed,
// so every later lock ends the process with the guard's fatal message
// ("poisoned plugin store", ...). Locking is safe from any thread.
#pragma once

#include <exception>
#include <mutex>
#include <string_view>
#include <utility>

#include "nuvel/fatal.h"

namespace nuvel {

template <class T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(Guarded& owner) : owner_(&owner), lock_(owner.mutex_), uncaught_(std::uncaught_exceptions()) {  // NOLINT
      if (owner_->poisoned_) fatal(owner_->poison_message_);
    }
    ~Lock() {
      if (std::uncaught_exceptions() > uncaught_) owner_->poisoned_ = true;
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int uncaught_;
  };

  explicit Guarded(std::string_view poison_message, T value = T{})
      : value_(std::move(value)), poison_message_(poison_message) {}

  Lock lock() { return Lock(*this); }

  // Copies the value out under the lock.
  T snapshot() {
    Lock l(*this);
    return *l;
  }

 private:
  std::mutex mutex_;
  T value_;         // guarded by mutex_
  bool poisoned_ = false;  // guarded by mutex_
  std::string_view poison_message_;
};

}  // namespace nuvel
