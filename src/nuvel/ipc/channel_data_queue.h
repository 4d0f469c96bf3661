// ChannelDataIpcQueue: channel messages too large to travel inside a script,
// parked under a data id until the page fetches them (once). Shared; any
// thread, each operation under the queue's own lock.
//
// Data ids come from a counter, so any page could guess them; each entry
// therefore remembers the web view it was sent to, and only that web view
// can take it. For any other, the entry does not exist.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "nuvel/ipc/invoke.h"

namespace nuvel {

class ChannelDataIpcQueue {
 public:
  // Parks `body` under `id` for the web view labelled `webview`.
  void insert(std::uint32_t id, std::string webview, InvokeResponseBody body) {
    std::lock_guard lock(state_->mutex);
    state_->entries[id] = Entry{std::move(webview), std::move(body)};
  }
  // Removes and returns the body under `id` when it was parked for the web
  // view labelled `webview`.
  std::optional<InvokeResponseBody> take(std::uint32_t id, std::string_view webview) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->entries.find(id);
    if (it == state_->entries.end() || it->second.webview != webview) return std::nullopt;
    InvokeResponseBody body = std::move(it->second.body);
    state_->entries.erase(it);
    return body;
  }

 private:
  struct Entry {
    std::string webview;
    InvokeResponseBody body;
  };
  struct State {
    std::mutex mutex;
    std::map<std::uint32_t, Entry> entries;  // guarded by mutex
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace nuvel
