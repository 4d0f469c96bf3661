// Assembly of the scripts every page of a web view receives at document
// start, before any script of its own: the base script, the invoke script,
// the metadata script (the labels of the window and web view) and the bridge
// bundle (prototype freeze, pattern, ipc, core and event delivery), in that
// order, each limited to the top frame. The caller appends the modules'
// scripts, the web view's own scripts and, when enabled, the zoom script.
// Pure functions; any thread.
#pragma once

#include <string>
#include <vector>

#include "nuvel/window/initialization_script.h"

namespace nuvel {

struct InitializationScriptInputs {
  std::string invoke_script;  // rendered once per process
  std::string window_label;
  std::string webview_label;
  bool use_https_scheme = false;
  bool freeze_prototype = false;
};

// Every value the bundle is rendered with is fixed by this program, and the
// labels are written with js_string_literal(), so the assembly cannot fail.
std::vector<InitializationScript> build_initialization_scripts(const InitializationScriptInputs& inputs);

// Keyboard and wheel zoom for web views that enable it (top frame only).
std::string zoom_hotkeys_script();

}  // namespace nuvel
