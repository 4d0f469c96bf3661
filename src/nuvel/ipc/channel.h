// Channel: an ordered stream of messages from a host command to one page
// callback, and the channel module that lets a page fetch messages too large
// to travel inside a script.
//
// Copies of a Channel share its message counter; when the last copy goes,
// the page gets the end message with the number of messages sent. send() is
// safe from any thread (scripts are evaluated on the main thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "nuvel/app/plugin.h"
#include "nuvel/ipc/channel_data_queue.h"
#include "nuvel/ipc/invoke.h"
#include "nuvel/result.h"
#include "nuvel/window/window.h"

namespace nuvel {

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
inline constexpr std::string_view kChannelModuleName = "__NUVEL_CHANNEL__";
inline constexpr std::string_view kChannelFetchCommandKey = "plugin:__NUVEL_CHANNEL__|fetch";
inline constexpr std::string_view kChannelIdHeader = "Nuvel-Channel-Id";
// Messages this small (JSON text / raw bytes) go inside the delivery script.
inline constexpr std::size_t kMaxInlineJsonMessage = 8192;
inline constexpr std::size_t kMaxInlineBytesMessage = 1024;

// Reads "__CHANNEL__:<u32>"; the error names what is wrong.
Result<std::uint32_t, std::string> parse_channel_id(std::string_view text);

class Channel {
 public:
  // A channel to callback `id` of the page in `webview`.
  Channel(std::uint32_t id, Webview webview);

  std::uint32_t id() const;
  // Sends one message: JSON text or raw bytes.
  Status send(InvokeResponseBody body) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The next id under which a large channel message is parked.
std::uint32_t next_channel_data_id();

// The channel module, "__NUVEL_CHANNEL__", with its one command `fetch`.
std::shared_ptr<Plugin> make_channel_module();

}  // namespace nuvel
