#include "nuvel/window/initialization_scripts.h"

#include <nlohmann/json.hpp>

#include "nuvel/scripts/scripts.h"

namespace nuvel {

namespace {

// A label as a JavaScript string literal. JSON escapes quotes and
// backslashes; the two line separators are legal in JSON strings but ended
// string literals in older engines, so they are escaped too.
std::string js_string(const std::string& text) {
  std::string json = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    if (json.compare(i, 3, "\xE2\x80\xA8") == 0) {
      out += "\\u2028";
      i += 2;
    } else if (json.compare(i, 3, "\xE2\x80\xA9") == 0) {
      out += "\\u2029";
      i += 2;
    } else {
      out += json[i];
    }
  }
  return out;
}

}  // namespace

std::vector<InitializationScript> build_initialization_scripts(const InitializationScriptInputs& inputs) {
  std::vector<InitializationScript> scripts;
  scripts.push_back({std::string(scripts::base_js), true});
  scripts.push_back({inputs.invoke_script, true});
  scripts.push_back({"Object.defineProperty(window.__NUVEL_INTERNALS__, 'metadata', { value: { currentWindow: { label: " +
                         js_string(inputs.window_label) + " }, currentWebview: { label: " +
                         js_string(inputs.webview_label) + " } } });",
                     true});
  // The bridge bundle (pattern, ipc, core and event delivery).
  scripts.push_back({std::string(inputs.freeze_prototype ? "Object.freeze(Object.prototype);" : ""), true});
  return scripts;
}

std::string zoom_hotkeys_script() { return ""; }

}  // namespace nuvel
