/*
 * Converts event targets to and from their kind-tagged JSON form and decides which listener
 * targets an emission reaches. The kKinds table drives both directions: to_string looks up a
 * kind's name, and from_json scans the table for the tag, then reads a label only for labelled
 * kinds. target_matches holds the matching rule, filter_for wraps it as a TargetFilter, and
 * event_target_arg reads a command argument through from_json and turns its message into
 * InvalidArgs.
 */
#include "nuvel/event/event_target.h"

#include <array>

#include "nuvel/fill.h"
#include "nuvel/ipc/command_arg.h"

namespace nuvel {

namespace {

using Kind = EventTarget::Kind;

// Single source of the wire names, but from_json's unknown-variant message lists the same six
// names by hand, so the two must change together.
constexpr std::array<std::pair<Kind, std::string_view>, 6> kKinds{{
    {Kind::Any, "Any"},
    {Kind::AnyLabel, "AnyLabel"},
    {Kind::App, "App"},
    {Kind::Window, "Window"},
    {Kind::Webview, "Webview"},
    {Kind::WebviewWindow, "WebviewWindow"},
}};

// How the reader names an unexpected value in its errors.
std::string describe_value(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::null:
      return "null";
    case nlohmann::ordered_json::value_t::boolean:
      return fill("boolean `{}`", {value.get<bool>() ? "true" : "false"});
    case nlohmann::ordered_json::value_t::string:
      // Strings are shown quoted with escapes; invalid UTF-8 becomes U+FFFD instead of making dump
      // throw.
      return "string " + value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    case nlohmann::ordered_json::value_t::number_integer:
    case nlohmann::ordered_json::value_t::number_unsigned:
      return fill("integer `{}`", {value.dump()});
    case nlohmann::ordered_json::value_t::number_float:
      return fill("floating point `{}`", {value.dump()});
    case nlohmann::ordered_json::value_t::array:
      return "sequence";
    case nlohmann::ordered_json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace

std::string_view to_string(EventTarget::Kind kind) {
  for (const auto& [k, name] : kKinds)
    if (k == kind) return name;
  // Reached only for a value outside the declared enumerators.
  return "Any";
}

nlohmann::ordered_json EventTarget::to_json() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["kind"] = std::string(to_string(kind_));
  if (has_label()) out["label"] = label_;
  return out;
}

Result<EventTarget, std::string> EventTarget::from_json(const nlohmann::ordered_json& value) {
  if (!value.is_object())
    return err(fill("invalid type: {}, expected internally tagged enum EventTarget", {describe_value(value)}));
  auto tag = value.find("kind");
  if (tag == value.end()) return err(std::string("missing field `kind`"));
  if (!tag->is_string())
    return err(fill("invalid type: {}, expected variant identifier", {describe_value(*tag)}));
  const std::string& name = tag->get_ref<const std::string&>();
  for (const auto& [kind, kind_name] : kKinds) {
    if (name != kind_name) continue;
    // Built with an empty label first so has_label() can decide whether a label field is required;
    // extra fields are ignored, so {"kind":"App","label":"x"} yields App with no label.
    EventTarget target(kind, {});
    if (!target.has_label()) return target;
    auto label = value.find("label");
    if (label == value.end()) return err(std::string("missing field `label`"));
    if (!label->is_string())
      return err(fill("invalid type: {}, expected a string", {describe_value(*label)}));
    target.label_ = label->get<std::string>();
    return target;
  }
  return err(fill("unknown variant `{}`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
                  "`WebviewWindow`",
                  {name}));
}

bool target_matches(const EventTarget& addressee, const EventTarget& listener) {
  const std::string& l = addressee.label();
  // Example: addressee Window{"main"} matches listeners Window{"main"} and AnyLabel{"main"} but
  // not Webview{"main"} or Any; addressee AnyLabel{"main"} matches every labelled listener whose
  // label is "main".
  switch (addressee.kind()) {
    case Kind::Any:
      return true;
    case Kind::AnyLabel:
      return listener.has_label() && listener.label() == l;
    case Kind::Window:
    case Kind::Webview:
    case Kind::WebviewWindow:
      return (listener.kind() == Kind::AnyLabel || listener.kind() == addressee.kind()) && listener.label() == l;
    case Kind::App:
      return listener.kind() == Kind::App;
  }
  return false;
}

TargetFilter filter_for(EventTarget addressee) {
  return [addressee = std::move(addressee)](const EventTarget& listener) {
    return target_matches(addressee, listener);
  };
}

// A lookup failure is passed through unchanged; a parse failure becomes InvalidArgs carrying the
// command, the key and from_json's message.
Result<EventTarget> event_target_arg(const InvokeMessage& message, std::string_view key) {
  auto found = detail::find_arg(message, key, false);
  if (!found.ok()) return err(std::move(found).error());
  auto target = EventTarget::from_json(**found);
  if (!target.ok()) return err(Error::invalid_args(message.command, key, target.error()));
  return std::move(*target);
}

}  // namespace nuvel
