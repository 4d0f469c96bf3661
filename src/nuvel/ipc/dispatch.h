// Dispatch: where every page call ends up, from either transport.
//
// In order: decide the call's origin, check the invoke key (a mismatch drops
// the call unanswered), pass the permission gate, split the command key and
// route the call to the module that serves it, or to the application's own
// command handler. Runs on the thread that received the call (the main
// thread); the answer may come later from any thread.
#pragma once

#include <string_view>

#include "nuvel/ipc/invoke.h"
#include "nuvel/window/window.h"

namespace nuvel {

void dispatch(const Webview& webview, InvokeRequest request, InvokeResponder responder);

// Compares two keys in time that depends only on their lengths.
bool invoke_key_matches(std::string_view expected, std::string_view given);

}  // namespace nuvel
