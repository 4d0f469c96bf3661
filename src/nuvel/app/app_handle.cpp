/*
 * Forwards window and web view lookups to the manager, registers plugins under the store lock, and
 * reads or records the main thread under the event-loop record's mutex.
 */
#include "nuvel/app/app_handle.h"

#include <algorithm>

#include "nuvel/app/app_manager.h"

namespace nuvel {

Status AppHandle::plugin(std::shared_ptr<Plugin> plugin) const {
  auto store = manager_->plugins.lock();
  // If initialization fails, the new plugin is not stored and any plugin of the same name stays in
  // place.
  NUVEL_TRY(initialize_plugin(*plugin, *this));
  std::string name = plugin->name();
  // Removing the old plugin before appending puts the replacement at the end of the store.
  std::erase_if(*store, [&](const std::shared_ptr<Plugin>& p) { return p->name() == name; });
  store->push_back(std::move(plugin));
  return {};
}

std::optional<Window> AppHandle::get_window(const std::string& label) const { return manager_->get_window(label); }
std::optional<Webview> AppHandle::get_webview(const std::string& label) const {
  return manager_->get_webview(label);
}

std::thread::id AppHandle::main_thread() const {
  std::lock_guard lock(event_loop_->mutex);
  return event_loop_->main_thread;
}

void AppHandle::record_main_thread() const {
  std::lock_guard lock(event_loop_->mutex);
  event_loop_->main_thread = std::this_thread::get_id();
}

}  // namespace nuvel
