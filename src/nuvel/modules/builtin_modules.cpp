#include "nuvel/modules/builtin_modules.h"

#include "nuvel/ipc/channel.h"

namespace nuvel {

Status register_builtin_modules(const AppHandle&) { return {}; }

Status register_channel_module(const AppHandle& app) { return app.plugin(make_channel_module()); }

}  // namespace nuvel
