/*
 * Builds page script text from script files and host values. ScriptTemplate collects placeholder
 * fields, and render applies them in order to a copy of the text; JSON fields go through
 * json_parse_expression, which dumps the value, escapes U+2028 and U+2029, and wraps the result in
 * a JSON.parse string literal. The module scripts render constant templates and wrap each result
 * in its own function scope, and render_constant_template ends the process if rendering fails.
 */
#include "nuvel/ipc/script_templates.h"

#include <utility>

#include "nuvel/fatal.h"
#include "nuvel/scripts/scripts.h"

namespace nuvel {

namespace {

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  std::size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    text.replace(at, placeholder.size(), value);
    // Continue after the inserted text: a value that happens to contain the
    // placeholder is not substituted into itself.
    at += value.size();
  }
}

// Puts the script inside an immediately called function, so its top-level declarations stay out of
// the page's global scope.
std::string wrap_module_script(std::string_view script) {
  std::string out = "(function () { ";
  out += script;
  out += " })();";
  return out;
}

}  // namespace

constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";

// Compares bytes against the three-byte UTF-8 encodings of the two separators and writes the
// six-character escapes; every other byte is copied unchanged.
std::string escape_line_separators(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    std::string_view rest = json.substr(i);
    if (rest.starts_with(kLineSeparator)) {
      out += "\\u2028";
      // Skips the remaining two bytes of the sequence; the loop's own ++i covers the first.
      i += kLineSeparator.size() - 1;
    } else if (rest.starts_with(kParagraphSeparator)) {
      out += "\\u2029";
      i += kParagraphSeparator.size() - 1;
    } else {
      out += json[i];
    }
  }
  return out;
}

// The placeholder is built from the name, so json("os_name", ...) fills "__TEMPLATE_os_name__";
// fields are only stored here and are applied by render.
ScriptTemplate& ScriptTemplate::json(std::string_view name, nlohmann::json value) {
  std::string placeholder = "__TEMPLATE_";
  placeholder += name;
  placeholder += "__";
  fields_.push_back({std::move(placeholder), std::move(value)});
  return *this;
}

ScriptTemplate& ScriptTemplate::raw(std::string_view name, std::string text) {
  std::string placeholder = "__RAW_";
  placeholder += name;
  placeholder += "__";
  fields_.push_back({std::move(placeholder), std::move(text)});
  return *this;
}

// Works on a copy, so a template can be rendered again. The first JSON field that cannot be dumped
// ends rendering with its error, and fields after it are not applied.
Result<std::string> ScriptTemplate::render() const {
  std::string text = text_;
  for (const auto& field : fields_) {
    if (const auto* raw = std::get_if<std::string>(&field.value)) {
      replace_all(text, field.placeholder, *raw);
      continue;
    }
    auto expression = json_parse_expression(std::get<nlohmann::json>(field.value));
    if (!expression.ok()) return err(std::move(expression).error());
    replace_all(text, field.placeholder, *expression);
  }
  return text;
}

Result<std::string> json_parse_expression(const nlohmann::json& value) {
  std::string json;
  try {
    // dump uses the strict error handler by default, so a string that is not valid UTF-8 throws
    // here and becomes a JSON error result.
    json = value.dump();
  } catch (const nlohmann::json::exception& e) {
    return err(Error::json(e.what()));
  }
  return json_parse_call(escape_line_separators(json));
}

std::string bytes_as_json_array(const std::vector<std::uint8_t>& bytes) {
  std::string out = "[";
  // Up to three digits and one comma per byte, plus the two brackets.
  out.reserve(bytes.size() * 4 + 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(bytes[i]);
  }
  out += ']';
  return out;
}

std::string json_parse_call(std::string_view json) {
  std::string out = "JSON.parse('";
  out.reserve(json.size() + json.size() / 8 + 16);
  for (char c : json) {
    // A raw line break (whitespace between JSON tokens) would end the
    // string literal early; its escape reads back as the same whitespace.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '\r') {
      out += "\\r";
      continue;
    }
    // Backslashes and single quotes are escaped for the single-quoted literal, so the JSON
    // {"a":"it's"} becomes JSON.parse('{"a":"it\'s"}').
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  out += "')";
  return out;
}

// Any other text is returned to stand directly as the expression. A "__proto__" that appears as a
// string value, not as a key, also takes the JSON.parse form.
std::string json_as_script_value(std::string_view json) {
  std::string safe = escape_line_separators(json);
  // An object literal treats a "__proto__" key as the prototype (and two of
  // them as a syntax error), where JSON.parse makes an own property; only
  // then is the slower form needed.
  if (safe.find("\"__proto__\"") == std::string::npos) return safe;
  return json_parse_call(safe);
}

std::string render_constant_template(const ScriptTemplate& script) {
  auto text = script.render();
  if (!text.ok()) fatal(text.error().message());
  return std::move(*text);
}

std::string js_string_literal(std::string_view text) {
  // dump with the replace handler turns invalid UTF-8 into U+FFFD instead of throwing, and with
  // ensure_ascii off other non-ASCII characters stay as they are; the two separators are then
  // escaped.
  return escape_line_separators(
      nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Result<std::string> render_invoke_initialization_script(std::string_view invoke_key) {
  // The raw script is inserted first, so any placeholders it contains are filled by the JSON
  // fields that follow, which apply to the text produced so far.
  return ScriptTemplate(scripts::invoke_initialization_js)
      .raw("process_ipc_message_fn", std::string(scripts::process_ipc_message_js))
      .json("os_name", kScriptOsName)
      .json("fetch_channel_data_command", kFetchChannelDataCommand)
      .json("invoke_key", invoke_key)
      .render();
}

std::string path_module_script() {
  return wrap_module_script(
      render_constant_template(ScriptTemplate(scripts::path_module_js).json("sep", "/").json("delimiter", ":")));
}

std::string event_module_script() {
  return wrap_module_script(render_constant_template(ScriptTemplate(scripts::event_module_js)
                                             .raw("unregister_listener_function",
                                                  std::string(scripts::unregister_listener_js))));
}

std::string window_drag_region_script() {
  return wrap_module_script(
      render_constant_template(ScriptTemplate(scripts::window_drag_region_js).json("os_name", kScriptOsName)));
}

// This script has no placeholders, so it is wrapped without rendering.
std::string webview_print_script() { return wrap_module_script(scripts::webview_print_js); }

}  // namespace nuvel
