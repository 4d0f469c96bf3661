/*
 * Builds the fixed scripts a web view receives at document start. bundle_script renders the
 * pattern and core templates first, then embeds them raw into the bundle template together with
 * the ipc and event-delivery scripts. build_initialization_scripts lists base, invoke, metadata
 * and bundle in that order, and zoom_hotkeys_script renders the separate zoom script.
 */
#include "nuvel/window/initialization_scripts.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "nuvel/ipc/script_templates.h"
#include "nuvel/scripts/scripts.h"

namespace nuvel {

namespace {

// Defines the metadata property on window.__NUVEL_INTERNALS__. defineProperty without flags makes
// it non-writable. The labels go through js_string_literal, so quotes or backslashes in a label
// stay inside the string.
std::string metadata_script(const std::string& window_label, const std::string& webview_label) {
  // Written in one pass rather than through a template: a label may itself
  // look like a placeholder ("__RAW_x__" is a valid label).
  return "Object.defineProperty(window.__NUVEL_INTERNALS__, 'metadata', { value: { currentWindow: { label: " +
         js_string_literal(window_label) + " }, currentWebview: { label: " + js_string_literal(webview_label) +
         " } } });";
}

std::string bundle_script(const InitializationScriptInputs& inputs) {
  std::string pattern =
      render_constant_template(ScriptTemplate(scripts::pattern_js).json("pattern", nlohmann::json{{"pattern", "brownfield"}}));
  std::string core = render_constant_template(ScriptTemplate(scripts::core_js)
                                      .json("os_name", kScriptOsName)
                                      .json("protocol_scheme", inputs.use_https_scheme ? "https" : "http"));
  return render_constant_template(
      ScriptTemplate(scripts::bundle_js)
          .raw("pattern_script", std::move(pattern))
          .raw("ipc_script", std::string(scripts::ipc_js))
          .raw("core_script", std::move(core))
          .raw("event_initialization_script", std::string(scripts::event_delivery_js))
          .raw("freeze_prototype", inputs.freeze_prototype ? std::string(scripts::freeze_prototype_js) : ""));
}

}  // namespace

std::vector<InitializationScript> build_initialization_scripts(const InitializationScriptInputs& inputs) {
  std::vector<InitializationScript> scripts;
  scripts.push_back({std::string(scripts::base_js), true});
  scripts.push_back({inputs.invoke_script, true});
  scripts.push_back({metadata_script(inputs.window_label, inputs.webview_label), true});
  scripts.push_back({bundle_script(inputs), true});
  return scripts;
}

std::string zoom_hotkeys_script() {
  return render_constant_template(ScriptTemplate(scripts::zoom_hotkeys_js).json("os_name", kScriptOsName));
}

}  // namespace nuvel
