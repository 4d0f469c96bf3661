// Listeners: the event bus's registry of page and host listeners. Shared by
// the AppManager; internally locked.
#pragma once

namespace nuvel {

class Listeners {
 public:
  Listeners() = default;
};

}  // namespace nuvel
