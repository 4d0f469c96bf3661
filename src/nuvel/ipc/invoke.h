// The values of one page call on its way through the bridge: the parsed
// request, its body, and the response the transport turns into an answer.
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "nuvel/url.h"

namespace nuvel {

class Webview;

// A page callback id.
using CallbackFn = std::uint32_t;

// Request headers: names compare without regard to case; values are bytes.
class HeaderMap {
 public:
  HeaderMap() = default;
  explicit HeaderMap(std::vector<std::pair<std::string, std::string>> entries) : entries_(std::move(entries)) {}

  // The first value under `name`, or nothing.
  const std::string* get(std::string_view name) const;
  void insert(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// The arguments of a call: a JSON value, or raw bytes.
using InvokeBody = std::variant<nlohmann::ordered_json, std::vector<std::uint8_t>>;

// A result on its way to the page: JSON text (serialized once), or raw bytes.
using InvokeResponseBody = std::variant<std::string, std::vector<std::uint8_t>>;

// The error value of a failed call; a JSON string for every error the host
// itself produces.
struct InvokeError {
  nlohmann::ordered_json value;
  static InvokeError message(std::string text) { return {nlohmann::ordered_json(std::move(text))}; }
};

struct InvokeResponse {
  std::variant<InvokeResponseBody, InvokeError> outcome;
  bool ok() const { return outcome.index() == 0; }
  static InvokeResponse json(std::string text) { return {InvokeResponseBody{std::move(text)}}; }
  static InvokeResponse bytes(std::vector<std::uint8_t> data) { return {InvokeResponseBody{std::move(data)}}; }
  static InvokeResponse error(InvokeError e) { return {std::move(e)}; }
};

struct InvokeRequest {
  std::string cmd;
  CallbackFn callback = 0;
  CallbackFn error = 0;
  Url url;
  InvokeBody body;
  HeaderMap headers;
  std::string invoke_key;
};

// Turns the answer of one call into the transport's answer. Called at most
// once, from any thread.
using InvokeResponder = std::function<void(const Webview& webview, const std::string& cmd, InvokeResponse response,
                                           CallbackFn callback, CallbackFn error)>;

}  // namespace nuvel
