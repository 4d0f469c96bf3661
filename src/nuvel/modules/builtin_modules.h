// The built-in command modules, registered by the build in their fixed
// order: path, event, window, webview, app, resources, image, menu; the
// channel module follows once the state it needs is managed.
#pragma once

#include "nuvel/app/app_handle.h"
#include "nuvel/result.h"

namespace nuvel {

Status register_builtin_modules(const AppHandle& app);
Status register_channel_module(const AppHandle& app);

}  // namespace nuvel
