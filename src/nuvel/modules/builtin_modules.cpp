#include "nuvel/modules/builtin_modules.h"

#include "nuvel/ipc/channel.h"
#include "nuvel/modules/event_module.h"

namespace nuvel {

// The fixed order is path, event, window, webview, app, resources, image,
// menu; each is added here as it exists.
Status register_builtin_modules(const AppHandle& app) {
  NUVEL_TRY(app.plugin(make_event_module()));
  return {};
}

Status register_channel_module(const AppHandle& app) { return app.plugin(make_channel_module()); }

}  // namespace nuvel
