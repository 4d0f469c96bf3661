/*
 * Keeps the transport's responder in a slot shared by every copy of a resolver and hands the
 * call's answer to it once. JSON results are serialized here before they reach the slot.
 */
#include "nuvel/ipc/invoke_resolver.h"

#include "nuvel/fatal.h"

namespace nuvel {

InvokeResolver::InvokeResolver(Webview webview, InvokeResponder responder, std::string cmd, CallbackFn callback,
                               CallbackFn error)
    : webview_(std::move(webview)),
      slot_(std::make_shared<Slot>()),
      cmd_(std::move(cmd)),
      callback_(callback),
      error_(error) {
  slot_->responder = std::move(responder);
}

void InvokeResolver::respond(Result<nlohmann::ordered_json> result) const {
  if (!result.ok()) return reject_error(result.error());
  std::string text;
  try {
    text = result->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
  } catch (const nlohmann::ordered_json::exception& e) {
    // A value the serializer refuses (text that is not UTF-8) fails the call.
    return invoke_error(InvokeError::message(e.what()));
  }
  return_result(InvokeResponse::json(std::move(text)));
}

void InvokeResolver::return_result(InvokeResponse response) const {
  std::lock_guard lock(slot_->mutex);
  if (!slot_->responder) fatal("resolver consumed");
  InvokeResponder responder = std::move(*slot_->responder);
  // Moving out of the optional leaves it engaged with an empty function. Resetting it is what
  // makes a second answer hit the fatal check.
  slot_->responder.reset();
  responder(webview_, cmd_, std::move(response), callback_, error_);
}

}  // namespace nuvel
