// MenuEvent: the activation of a native menu item, identified by its id.
// Plain value, any thread.
#pragma once

#include <string>

namespace nuvel {

struct MenuEvent {
  std::string id;
  bool operator==(const MenuEvent&) const = default;
};

}  // namespace nuvel
