#include "nuvel/modules/builtin_modules.h"

namespace nuvel {

Status register_builtin_modules(const AppHandle&) { return {}; }

Status register_channel_module(const AppHandle&) { return {}; }

}  // namespace nuvel
