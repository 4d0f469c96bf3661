// StateManager: the type-keyed store of managed values.
//
// At most one value per type: a second `set` of a type keeps the first value
// and reports false. Values are shared (commands get a shared pointer) and
// must be safe to use from the threads that commands run on. Any thread; the
// lock is held only inside set/try_get.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace nuvel {

class StateManager {
 public:
  template <class T>
  bool set(T value) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)));
    if (!inserted) return false;
    it->second = std::make_shared<T>(std::move(value));
    return true;
  }

  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;  // guarded by mutex_
};

}  // namespace nuvel
