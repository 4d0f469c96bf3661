// ChannelDataIpcQueue: channel messages too large to travel inside a script,
// parked under a data id until the page fetches them (once). Shared; any
// thread, each operation under the queue's own lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "nuvel/ipc/invoke.h"

namespace nuvel {

class ChannelDataIpcQueue {
 public:
  void insert(std::uint32_t id, InvokeResponseBody body) {
    std::lock_guard lock(state_->mutex);
    state_->entries[id] = std::move(body);
  }
  std::optional<InvokeResponseBody> take(std::uint32_t id) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->entries.find(id);
    if (it == state_->entries.end()) return std::nullopt;
    InvokeResponseBody body = std::move(it->second);
    state_->entries.erase(it);
    return body;
  }

 private:
  struct State {
    std::mutex mutex;
    std::map<std::uint32_t, InvokeResponseBody> entries;  // guarded by mutex
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace nuvel
