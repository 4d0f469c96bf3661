// The GTK3 + WebKitGTK 4.1 backend of the platform interface.
//
// make_platform() initialises GTK on the calling thread, which becomes the
// main thread: the returned Platform, its windows and web views must be used
// there only (LoopProxy::wake() and scheme responders excepted, as the
// interface says). The loop is GLib's default main context, so other GLib
// sources attached to it (timers, I/O) run while the platform iterates.
//
// Nothing of GTK, GLib or WebKit shows in this header; the core links against
// it without those headers.
#pragma once

#include <filesystem>
#include <memory>

#include "nuvel/result.h"
#include "nuvel/runtime/platform.h"

namespace nuvel::gtk {

// Opens the display and sets the backend up. Fails when no display can be
// opened. One per process.
Result<std::unique_ptr<platform::Platform>> make_platform();

// Writes what the window currently shows to a PNG file (for tests and bug
// reports). The window must have been created by this backend and be mapped.
Status save_screenshot(platform::NativeWindow& window, const std::filesystem::path& file);

}  // namespace nuvel::gtk
