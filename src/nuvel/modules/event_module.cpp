/*
 * Serves the event module's page commands. handle picks one of four commands by name. Each command
 * reads and validates its arguments in order, returning the first argument error, then acts on the
 * app manager's listeners or emitter. Commands run through the resolver's respond_async, and their
 * JSON result or error becomes the page's answer. make_event_module bundles the handler with the
 * module's page script.
 */
#include "nuvel/modules/event_module.h"

#include "nuvel/app/app_manager.h"
#include "nuvel/event/emitter.h"
#include "nuvel/event/event_name.h"
#include "nuvel/event/event_target.h"
#include "nuvel/ipc/command_arg.h"
#include "nuvel/ipc/invoke_resolver.h"
#include "nuvel/ipc/script_templates.h"

namespace nuvel {

namespace {

using json = nlohmann::ordered_json;

// Registers the web view's handler number for the event and target, and answers with the listener
// id as a JSON number.
Result<json> listen(const InvokeMessage& message) {
  auto event = event_name_arg(message, "event");
  if (!event.ok()) return err(std::move(event).error());
  auto target = event_target_arg(message, "target");
  if (!target.ok()) return err(std::move(target).error());
  auto handler = arg<std::uint32_t>(message, "handler");
  if (!handler.ok()) return err(std::move(handler).error());
  Listeners& listeners = *message.webview.app_handle().manager().listeners;
  auto id = listeners.listen_js(message.webview, *event, *target, *handler);
  if (!id.ok()) return err(std::move(id).error());
  return json(*id);
}

Result<json> unlisten(const InvokeMessage& message) {
  auto event = event_name_arg(message, "event");
  if (!event.ok()) return err(std::move(event).error());
  auto id = arg<std::uint32_t>(message, "eventId");
  if (!id.ok()) return err(std::move(id).error());
  // Removes the listener by event and id, then answers null.
  message.webview.app_handle().manager().listeners->unlisten_js(*event, *id);
  return json(nullptr);
}

Result<json> emit_command(const InvokeMessage& message) {
  auto event = event_name_arg(message, "event");
  if (!event.ok()) return err(std::move(event).error());
  // payload is optional; when absent it becomes JSON null before the emit.
  auto payload = optional_arg<json>(message, "payload");
  if (!payload.ok()) return err(std::move(payload).error());
  NUVEL_TRY(emit(message.webview.app_handle().manager(), *event, payload->value_or(json(nullptr))));
  return json(nullptr);
}

Result<json> emit_to_command(const InvokeMessage& message) {
  // Target is read before the event here, so an emit_to call with both arguments wrong reports the
  // target error.
  auto target = event_target_arg(message, "target");
  if (!target.ok()) return err(std::move(target).error());
  auto event = event_name_arg(message, "event");
  if (!event.ok()) return err(std::move(event).error());
  auto payload = optional_arg<json>(message, "payload");
  if (!payload.ok()) return err(std::move(payload).error());
  NUVEL_TRY(emit_to(message.webview.app_handle().manager(), *target, *event, payload->value_or(json(nullptr))));
  return json(nullptr);
}

// Returns false for any other command name, so the caller treats it as not handled here; for the
// four known names the command runs later through respond_async.
bool handle(Invoke& invoke) {
  using Command = Result<json> (*)(const InvokeMessage&);
  const std::string& name = invoke.message.command;
  Command command = nullptr;
  if (name == "listen") {
    command = &listen;
  } else if (name == "unlisten") {
    command = &unlisten;
  } else if (name == "emit") {
    command = &emit_command;
  } else if (name == "emit_to") {
    command = &emit_to_command;
  } else {
    return false;
  }
  // The lambda captures a copy of the message, so the command reads that copy whenever
  // respond_async runs it.
  invoke.resolver.respond_async([command, message = invoke.message] { return command(message); });
  return true;
}

}  // namespace

// Reads a string argument and refuses names that fail is_event_name_valid, with an invalid-args
// error naming the command, the key and kEventNameRule.
Result<std::string> event_name_arg(const InvokeMessage& message, std::string_view key) {
  auto name = arg<std::string>(message, key);
  if (!name.ok()) return err(std::move(name).error());
  if (!is_event_name_valid(*name)) return err(Error::invalid_args(message.command, key, kEventNameRule));
  return std::move(*name);
}

std::shared_ptr<Plugin> make_event_module() {
  return NuvelPlugin::Builder(std::string(kEventModuleName))
      .js_init_script(event_module_script())
      .invoke_handler(&handle)
      .build();
}

}  // namespace nuvel
