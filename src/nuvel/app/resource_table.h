// ResourceTable: objects that pages create (menus, images) under numeric
// resource ids, owned by the application, a window or a web view, and
// released when the page closes them or their owner goes away. Guarded by
// its owner's lock; never hold two tables' locks at once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

namespace nuvel {

using ResourceId = std::uint32_t;

class ResourceTable {
 public:
  ResourceId add(std::shared_ptr<void> resource) {
    ResourceId id = next_id_++;
    entries_.emplace(id, std::move(resource));
    return id;
  }
  std::shared_ptr<void> get(ResourceId id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : it->second;
  }
  bool close(ResourceId id) { return entries_.erase(id) > 0; }
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<ResourceId, std::shared_ptr<void>> entries_;
  ResourceId next_id_ = 0;
};

}  // namespace nuvel
