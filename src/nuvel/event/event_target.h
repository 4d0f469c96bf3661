// EventTarget: the addressee of an emission, or the target a listener
// declares when it subscribes.
//
// Six kinds: Any, AnyLabel{label}, App, Window{label}, Webview{label} and
// WebviewWindow{label}. On the wire a target is an object tagged by "kind"
// ({"kind":"Window","label":"main"}); a command argument must use exactly
// that form. A bare label makes AnyLabel. Plain values; any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "nuvel/result.h"

namespace nuvel {

struct InvokeMessage;

class EventTarget {
 public:
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };

  EventTarget() = default;
  static EventTarget any() { return {Kind::Any, {}}; }
  static EventTarget any_label(std::string label) { return {Kind::AnyLabel, std::move(label)}; }
  static EventTarget app() { return {Kind::App, {}}; }
  static EventTarget window(std::string label) { return {Kind::Window, std::move(label)}; }
  static EventTarget webview(std::string label) { return {Kind::Webview, std::move(label)}; }
  static EventTarget webview_window(std::string label) { return {Kind::WebviewWindow, std::move(label)}; }
  // A bare label addresses everything that carries it.
  static EventTarget from_label(std::string label) { return any_label(std::move(label)); }

  Kind kind() const { return kind_; }
  // Empty for Any and App.
  const std::string& label() const { return label_; }
  bool has_label() const { return kind_ != Kind::Any && kind_ != Kind::App; }

  // The tagged JSON form.
  nlohmann::ordered_json to_json() const;
  // Reads the tagged form only; the error is the reader's own description
  // (it names "internally tagged enum EventTarget" for untagged values).
  static Result<EventTarget, std::string> from_json(const nlohmann::ordered_json& value);

  bool operator==(const EventTarget&) const = default;

 private:
  EventTarget(Kind kind, std::string label) : kind_(kind), label_(std::move(label)) {}

  Kind kind_ = Kind::Any;
  std::string label_;
};

std::string_view to_string(EventTarget::Kind kind);

// Which listener targets an emission picks out, beside the listeners with
// target Any (which receive every emission of their event).
using TargetFilter = std::function<bool(const EventTarget& listener)>;

// Whether a listener declaring `listener` receives an emission addressed to
// `addressee` (addressee Any: every listener).
bool target_matches(const EventTarget& addressee, const EventTarget& listener);

// The filter of an emission to `addressee`: target_matches with it.
TargetFilter filter_for(EventTarget addressee);

// A command argument holding an EventTarget; a value that is not in the
// tagged form fails with InvalidArgs.
Result<EventTarget> event_target_arg(const InvokeMessage& message, std::string_view key);

}  // namespace nuvel
