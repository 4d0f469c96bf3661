// Invoke, InvokeMessage and InvokeResolver: one call as a module sees it.
//
// The resolver answers the call exactly once: copies share one responder
// slot, and whichever copy answers first uses the transport's responder; any
// later answer is a programming error and ends the process ("resolver
// consumed"). Answering is safe from any thread; the responder runs under the
// slot's lock.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "nuvel/acl/runtime_authority.h"
#include "nuvel/app/state_manager.h"
#include "nuvel/error.h"
#include "nuvel/ipc/invoke.h"
#include "nuvel/result.h"
#include "nuvel/runtime/task_runtime.h"
#include "nuvel/window/window.h"

namespace nuvel {

struct InvokeMessage {
  Webview webview;
  std::shared_ptr<StateManager> state;
  std::string command;
  InvokeBody payload;
  HeaderMap headers;
};

class InvokeResolver {
 public:
  InvokeResolver(Webview webview, InvokeResponder responder, std::string cmd, CallbackFn callback, CallbackFn error);

  // A command's result: a JSON value, or an error (its message becomes the
  // page's error value).
  void respond(Result<nlohmann::ordered_json> result) const;
  void resolve(nlohmann::ordered_json value) const { respond(std::move(value)); }
  void reject(std::string message) const { invoke_error(InvokeError::message(std::move(message))); }
  void reject_error(const Error& error) const { invoke_error(InvokeError::message(error.message())); }
  void invoke_error(InvokeError error) const { return_result(InvokeResponse::error(std::move(error))); }
  void return_result(InvokeResponse response) const;

  // Runs `work` as a task on the worker pool and answers with its result.
  template <class Work>
  void respond_async(Work work) const {
    InvokeResolver self = *this;
    TaskRuntime::global().spawn_then(std::move(work), [self](Result<Result<nlohmann::ordered_json>> outcome) {
      if (outcome.ok()) {
        self.respond(std::move(*outcome));
      } else {
        self.reject_error(outcome.error());
      }
    });
  }

  const Webview& webview() const { return webview_; }
  const std::string& cmd() const { return cmd_; }
  CallbackFn callback() const { return callback_; }
  CallbackFn error() const { return error_; }

 private:
  struct Slot {
    std::mutex mutex;
    std::optional<InvokeResponder> responder;  // guarded by mutex; taken by the first answer
  };
  Webview webview_;
  std::shared_ptr<Slot> slot_;
  std::string cmd_;
  CallbackFn callback_;
  CallbackFn error_;
};

struct Invoke {
  InvokeMessage message;
  InvokeResolver resolver;
  acl::GrantEntries acl;
};

}  // namespace nuvel
