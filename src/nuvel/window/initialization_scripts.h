// Assembly of the scripts every page of a web view receives at document
// start: base, invoke, metadata and the bridge bundle, in that order, each
// limited to the top frame. Pure functions; any thread.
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

std::vector<InitializationScript> build_initialization_scripts(const InitializationScriptInputs& inputs);

// Keyboard zoom for pages that opt in.
std::string zoom_hotkeys_script();

}  // namespace nuvel
