// The two transports of page calls: the "ipc" custom scheme and the message
// channel, each turning a page's call into an InvokeRequest for dispatch and
// the call's response into the transport's answer.
//
// The web view calls both handlers on the main thread; the responders they
// hand on may run on any thread.
#pragma once

#include <string>

#include "nuvel/app/plugin.h"
#include "nuvel/ipc/invoke.h"
#include "nuvel/runtime/platform.h"

namespace nuvel {

// Results longer than this that are objects or arrays reach the page through
// JSON.parse rather than as literal script text.
inline constexpr std::size_t kMaxLiteralResult = 10240;

// The handler registered for the "ipc" scheme on every web view.
UriSchemeHandler make_ipc_scheme_handler();

// The message-channel handler for the web view labelled `label`.
std::function<void(platform::IpcMessage)> make_ipc_message_handler(const AppHandle& app, const std::string& label);

// The custom-scheme answer for a response (without the access-control
// headers every answer gets). Bytes move into the answer.
platform::SchemeResponse scheme_answer(InvokeResponse response);

// The script that settles a call answered over the message channel.
std::string channel_answer_script(const InvokeResponse& response, CallbackFn callback, CallbackFn error);

}  // namespace nuvel
