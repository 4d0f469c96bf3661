// Script templates: the page scripts whose text depends on host values are
// kept as JavaScript files with placeholders, and rendered here.
//
// `__TEMPLATE_<field>__` becomes the field's value as compact JSON inside
// `JSON.parse('...')`, so any value arrives as data and never as code;
// `__RAW_<field>__` becomes the field's text unchanged (other scripts of ours).
// Fields are substituted one after another in the order they were added, each
// replacing every occurrence of its placeholder in the text produced so far.
//
// Also here: the invoke initialization script (rendered once per process) and
// the page scripts of the built-in modules. Everything is a pure function of
// its arguments; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "nuvel/result.h"

namespace nuvel {

// The operating-system name the page scripts are rendered with.
inline constexpr std::string_view kScriptOsName = "macos";
// The command pages use to fetch channel data.
inline constexpr std::string_view kFetchChannelDataCommand = "plugin:__NUVEL_CHANNEL__|fetch";

class ScriptTemplate {
 public:
  explicit ScriptTemplate(std::string_view text) : text_(text) {}

  // Next field: `__TEMPLATE_<name>__` is replaced by `value` as JSON.parse('<json>').
  ScriptTemplate& json(std::string_view name, nlohmann::json value);
  // Next field: `__RAW_<name>__` is replaced by `text` as it is.
  ScriptTemplate& raw(std::string_view name, std::string text);

  // Fails only when a value cannot be serialized (a string that is not
  // valid UTF-8), with a JSON error.
  Result<std::string> render() const;

 private:
  struct Field {
    std::string placeholder;
    std::variant<nlohmann::json, std::string> value;  // JSON value or raw text
  };
  std::string text_;
  std::vector<Field> fields_;
};

// For templates whose values are constants of the program (none of them can
// fail to serialize): renders, and treats a failure as a defect of the
// program, which ends the process.
std::string render_constant_template(const ScriptTemplate& script);

// `value` as the JavaScript expression `JSON.parse('<compact json>')`: every
// backslash and single quote of the JSON text is preceded by a backslash, and
// the line separators U+2028 and U+2029 are written as JSON escapes so the
// literal stays on one line for any engine.
Result<std::string> json_parse_expression(const nlohmann::json& value);

// `text` as a JavaScript string literal (a JSON string, U+2028 and U+2029
// escaped). Bytes that are not UTF-8 become U+FFFD, so this cannot fail.
std::string js_string_literal(std::string_view text);

// JSON text with U+2028 and U+2029 written as escapes (they can occur only
// inside strings there, where the escape means the same character), so the
// text is safe as script source in any engine.
std::string escape_line_separators(std::string_view json);

// Bytes as a JSON array of numbers ("[1,2,3]").
std::string bytes_as_json_array(const std::vector<std::uint8_t>& bytes);

// `JSON.parse('...')` reading back the JSON text `json`: backslashes, quotes
// and raw line breaks escaped for the string literal.
std::string json_parse_call(std::string_view json);

// JSON text made safe to stand as a JavaScript expression: U+2028 and U+2029
// written as escapes, and text that could be read differently as an object
// literal (a "__proto__" key) wrapped in JSON.parse.
std::string json_as_script_value(std::string_view json);

// The script that installs the page's call transport, holding `invoke_key`
// in its private scope only.
Result<std::string> render_invoke_initialization_script(std::string_view invoke_key);

// The built-in modules' page scripts, each already wrapped in its own
// function scope, to be registered as the module's initialization script for
// the main frame only.
//
// Path: `window.__NUVEL_INTERNALS__.plugins.path`, the separators "/" and ":".
std::string path_module_script();
// Event: `window.__NUVEL_EVENT_PLUGIN_INTERNALS__.unregisterListener`.
std::string event_module_script();
// Window: drag regions marked with `data-nuvel-drag-region`.
std::string window_drag_region_script();
// Webview: `window.print` asks the host to print.
std::string webview_print_script();

}  // namespace nuvel
