// RuntimeAuthority: decides, for each call, whether the calling window and
// web view at their origin may run a command. Built at start from the
// permission catalogue and the resolved grant; read-only afterwards and
// consulted under the AppManager's authority lock.
#pragma once

namespace nuvel {

class RuntimeAuthority {
 public:
  RuntimeAuthority() = default;
};

}  // namespace nuvel
