// InitializationScript: a script the web view runs at document start, in the
// top frame only or in every frame. Plain value.
#pragma once

#include <string>

namespace nuvel {

struct InitializationScript {
  std::string script;
  bool for_main_frame_only = true;
  bool operator==(const InitializationScript&) const = default;
};

}  // namespace nuvel
