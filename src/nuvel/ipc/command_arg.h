// Reading a command's arguments from its call.
//
// Plain values come from the JSON payload by exact key; a missing key, a
// bytes payload or a value of the wrong shape fails with the InvalidArgs
// error naming key and command. Managed state and channels are arguments of
// their own kinds. Any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "nuvel/error.h"
#include "nuvel/fill.h"
#include "nuvel/ipc/channel.h"
#include "nuvel/ipc/invoke_resolver.h"
#include "nuvel/result.h"

namespace nuvel {

namespace detail {

// The payload value under `key`, or the reason there is none. `optional`
// lets a missing key through as null.
Result<const nlohmann::ordered_json*> find_arg(const InvokeMessage& message, std::string_view key, bool optional);

template <class T>
Result<T> convert_arg(const InvokeMessage& message, std::string_view key, const nlohmann::ordered_json& value) {
  try {
    return value.get<T>();
  } catch (const nlohmann::ordered_json::exception& e) {
    return err(Error::invalid_args(message.command, key, e.what()));
  }
}

}  // namespace detail

template <class T>
Result<T> arg(const InvokeMessage& message, std::string_view key) {
  auto found = detail::find_arg(message, key, false);
  if (!found.ok()) return err(std::move(found).error());
  return detail::convert_arg<T>(message, key, **found);
}

// Absent when the key is missing or its value is null.
template <class T>
Result<std::optional<T>> optional_arg(const InvokeMessage& message, std::string_view key) {
  auto found = detail::find_arg(message, key, true);
  if (!found.ok()) return err(std::move(found).error());
  if (!*found || (*found)->is_null()) return std::optional<T>();
  auto value = detail::convert_arg<T>(message, key, **found);
  if (!value.ok()) return err(std::move(value).error());
  return std::optional<T>(std::move(*value));
}

template <class T>
Result<std::shared_ptr<T>> state_arg(const InvokeMessage& message, std::string_view key) {
  if (auto value = message.state->try_get<T>()) return value;
  return err(Error::wrapped(
      fill("state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
           {key, message.command})));
}

// A channel bound to the calling web view.
Result<Channel> channel_arg(const InvokeMessage& message, std::string_view key);

}  // namespace nuvel
