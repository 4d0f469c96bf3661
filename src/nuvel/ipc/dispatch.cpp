/*
 * Routes one parsed page call. It judges the origin from the request URL and the registered scheme
 * protocols, compares the invoke key, and looks up the runtime authority under its lock. gate_call
 * then turns that lookup into the grants handed to the command. After the key check, every path
 * either hands the call on or answers it through the one InvokeResolver.
 */
#include "nuvel/ipc/dispatch.h"

#include <unistd.h>

#include "nuvel/acl/runtime_authority.h"
#include "nuvel/app/app_manager.h"
#include "nuvel/fill.h"
#include "nuvel/ipc/invoke_resolver.h"

namespace nuvel {

namespace {

void report_key_mismatch() {
  // The line names the problem, never the expected key.
  static constexpr std::string_view kLine =
      "invoke key mismatch: bad __NUVEL_INVOKE_KEY__ value received in ipc message; the call was dropped\n";
  ssize_t n = ::write(STDERR_FILENO, kLine.data(), kLine.size());
  (void)n;
}

}  // namespace

bool invoke_key_matches(std::string_view expected, std::string_view given) {
  // Starts at 1 when the lengths differ and ORs in each byte difference. The loop runs the full
  // length of given and reads 0 past the end of expected, so "ab" against "abc" still takes three
  // steps and fails.
  volatile unsigned char diff = expected.size() == given.size() ? 0 : 1;
  std::size_t n = given.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char e = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
    diff = diff | (e ^ static_cast<unsigned char>(given[i]));
  }
  return diff == 0;
}

void dispatch(const Webview& webview, InvokeRequest request, InvokeResponder responder) {
  const AppHandle& app = webview.app_handle();
  AppManager& manager = app.manager();

  acl::CallOrigin origin = manager.local_origins.decide(request.url, [&manager](std::string_view scheme) {
    auto protocols = manager.webview.uri_scheme_protocols.lock();
    return protocols->find(std::string(scheme)) != protocols->end();
  });

  if (!invoke_key_matches(manager.invoke_key, request.invoke_key)) {
    report_key_mismatch();
    return;
  }

  InvokeResolver resolver(webview, std::move(responder), request.cmd, request.callback, request.error);

  acl::AccessLookup lookup;
  {
    auto authority = manager.runtime_authority.lock();
    lookup = authority->lookup(request.cmd, webview.window_label(), webview.label(), origin);
  }
  auto gate = acl::gate_call(request.cmd, origin, std::move(lookup));
  if (!gate.ok()) return resolver.reject_error(gate.error());

  InvokeMessage message{webview, manager.state, request.cmd, std::move(request.body), std::move(request.headers)};
  Invoke invoke{std::move(message), resolver, std::move(*gate)};

  // A view into request.cmd, which stays intact because only the body and headers were moved out.
  std::string_view key = request.cmd;
  if (!acl::is_module_command(key)) {
    bool handled = manager.webview.invoke_handler && manager.webview.invoke_handler(invoke);
    if (!handled) resolver.reject(fill("Command {} not found", {request.cmd}));
    return;
  }

  // After the prefix, the text up to the first '|' is the module and the text up to the next '|'
  // is the command. For example, "fs|read|x" gives module "fs" and command "read"; with no '|' the
  // command is empty. The message then carries only the command part, while the resolver keeps the
  // full key.
  std::string_view rest = key.substr(acl::kModuleCommandPrefix.size());
  std::size_t bar = rest.find('|');
  std::string module(rest.substr(0, bar));
  std::string command;
  if (bar != std::string_view::npos) {
    std::string_view tail = rest.substr(bar + 1);
    command = std::string(tail.substr(0, tail.find('|')));
  }
  invoke.message.command = command;

  bool handled = false;
  bool found = false;
  {
    // extend_api runs while the plugin list is locked, and only the first plugin with a matching
    // name is tried.
    auto plugins = manager.plugins.lock();
    for (auto& plugin : *plugins) {
      if (plugin->name() != module) continue;
      found = true;
      handled = plugin->extend_api(invoke);
      break;
    }
  }
  if (!found) return resolver.reject(fill("plugin {} not found", {module}));
  if (!handled) resolver.reject(fill("Command {} not found", {command}));
}

}  // namespace nuvel
