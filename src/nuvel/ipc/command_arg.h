// Reading a command's arguments from its call.
//
// Plain values come from the JSON payload by exact key; a missing key, a
// bytes payload or a value of the wrong shape fails with the InvalidArgs
// error naming key and command. Managed state and channels are arguments of
// their own kinds. Any thread.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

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

// Why a JSON number cannot be read as an integer in [min, max], if it
// cannot. Nothing for values that are not numbers: the reader's own type
// error covers those.
std::optional<std::string> integer_mismatch(const nlohmann::ordered_json& value, std::int64_t min, std::uint64_t max);

template <class T>
Result<T> convert_arg(const InvokeMessage& message, std::string_view key, const nlohmann::ordered_json& value) {
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    // The reader converts any number to any integer type: it wraps negative
    // and oversized values, drops fractions, and converts floating-point
    // values out of range with undefined behaviour. Page input must fit.
    if (auto mismatch = integer_mismatch(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()))
      return err(Error::invalid_args(message.command, key, *mismatch));
  }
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
