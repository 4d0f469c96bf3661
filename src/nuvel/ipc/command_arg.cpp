/*
 * Looks up named arguments in a call's JSON payload, checks that a JSON number fits a target
 * integer type before conversion, and builds a Channel from a string argument. find_arg serves
 * both the templated readers declared in the header and channel_arg.
 */
#include "nuvel/ipc/command_arg.h"

namespace nuvel {

namespace detail {

// Any float fails, even 3.0. The reader stores non-negative integers as unsigned, so for a uint8_t
// target 300 takes the unsigned branch and fails 300 <= 255, while -1 takes the signed branch and
// fails n >= 0. Values that are not numbers leave fits true.
std::optional<std::string> integer_mismatch(const nlohmann::ordered_json& value, std::int64_t min, std::uint64_t max) {
  if (value.is_number_float()) return fill("invalid type: floating point `{}`, expected an integer", {value.dump()});
  bool fits = true;
  if (value.is_number_unsigned()) {
    fits = value.get<std::uint64_t>() <= max;
  } else if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    // The cast runs only for n >= 0, so a negative value is never compared with max as a huge
    // unsigned number.
    fits = n >= min && (n < 0 || static_cast<std::uint64_t>(n) <= max);
  }
  if (fits) return std::nullopt;
  return fill("invalid value: integer `{}`, expected an integer from {} to {}",
              {value.dump(), std::to_string(min), std::to_string(max)});
}

Result<const nlohmann::ordered_json*> find_arg(const InvokeMessage& message, std::string_view key, bool optional) {
  const std::string& command = message.command;
  if (key.empty())
    return err(Error::invalid_args(command, key,
                                   fill("command {} has an argument with no name with a non-optional value", {command})));
  const auto* json = std::get_if<nlohmann::ordered_json>(&message.payload);
  if (!json)
    return err(Error::invalid_args(
        command, key, fill("command {} expected a value for key {} but the IPC call used a bytes payload", {command, key})));
  // A payload that is not an object, such as an array or a number, is treated as if the key were
  // missing.
  if (json->is_object()) {
    auto it = json->find(key);
    if (it != json->end()) return &*it;
  }
  if (optional) return static_cast<const nlohmann::ordered_json*>(nullptr);
  return err(Error::invalid_args(command, key, fill("command {} missing required key {}", {command, key})));
}

}  // namespace detail

Result<Channel> channel_arg(const InvokeMessage& message, std::string_view key) {
  auto found = detail::find_arg(message, key, false);
  if (!found.ok()) return err(std::move(found).error());
  const nlohmann::ordered_json& value = **found;
  if (!value.is_string())
    return err(Error::invalid_args(message.command, key,
                                   "invalid type: expected a string in the `__CHANNEL__:ID` format"));
  const std::string& text = value.get_ref<const std::string&>();
  auto id = parse_channel_id(text);
  // The parser's own error text is dropped; the page sees the offending value and the expected
  // format.
  if (!id.ok())
    return err(Error::wrapped(
        fill("invalid channel value `{}`, expected a string in the `{}ID` format", {text, kChannelPrefix})));
  return Channel(*id, message.webview);
}

}  // namespace nuvel
