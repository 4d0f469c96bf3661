// RuntimeAuthority: decides, for each command call, whether the calling
// window and web view at their origin may run the command.
//
// It is built once at start from the permission catalogue and the resolved
// grant (RuntimeAuthority(Manifests, ResolvedAcl), both moved in) and never
// changes afterwards. Decisions read only the resolved tables: a denied entry
// whose context matches the origin refuses the call; otherwise the allowed
// entries whose context matches the origin and whose web view or window label
// pattern matches are handed on with the call. The catalogue is kept beside
// the tables for lookups only.
//
// The dispatcher's gate (gate_call) turns a lookup into the call's fate: a
// module command ("plugin:...") is always checked, an application command
// only from a remote page or when the application declares permissions for
// its own commands; the channel data fetch is exempt; a refused call fails
// with "Command {} not allowed by ACL".
//
// Threads: the const operations only read immutable data and are safe from
// any thread. The AppManager still keeps the authority behind its own lock
// (lock order: authority, then the calling window), as the gate requires.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nuvel/acl/call_origin.h"
#include "nuvel/acl/manifest.h"
#include "nuvel/acl/resolved_acl.h"
#include "nuvel/app/state_manager.h"
#include "nuvel/result.h"

namespace nuvel::acl {

// The channel data fetch, exempt from the permission check from any origin.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__NUVEL_CHANNEL__|fetch";
inline constexpr std::string_view kModuleCommandPrefix = "plugin:";
inline constexpr std::string_view kNotAllowedMessage = "Command {} not allowed by ACL";

// The entries a call carries on to its command: the matching grants, or
// none for a call that was not checked or is exempt.
using GrantEntries = std::optional<std::vector<ResolvedCommand>>;

// Scope entries of the resolved grant and a value cache per scope. Nothing
// in this program declares scopes, so all four stay empty.
struct ScopeManager {
  std::map<std::uint64_t, ResolvedScope> command_scope;
  std::map<std::string, ResolvedScope, std::less<>> global_scope;
  std::map<std::uint64_t, StateManager> command_cache;  // one per command_scope key
  // Behind a pointer because a StateManager holds a mutex and cannot move.
  std::unique_ptr<StateManager> global_scope_cache = std::make_unique<StateManager>();
};

// What the authority answers for one call.
struct AccessLookup {
  GrantEntries entries;      // absent: no grant allows the call
  bool has_app_acl = false;  // the application declares its own commands' permissions
};

class RuntimeAuthority {
 public:
  // Grants nothing: every checked call is refused.
  RuntimeAuthority() = default;
  RuntimeAuthority(Manifests manifests, ResolvedAcl acl);

  RuntimeAuthority(RuntimeAuthority&&) = default;
  RuntimeAuthority& operator=(RuntimeAuthority&&) = default;

  // The grant entries that allow `command_key` (exactly as sent) for a web
  // view labelled `webview_label` inside the window labelled `window_label`,
  // called from `origin`; absent when the call is not allowed.
  GrantEntries resolve_access(std::string_view command_key, std::string_view window_label,
                              std::string_view webview_label, const CallOrigin& origin) const;

  // resolve_access together with has_app_acl(), the two things the gate
  // reads under the authority's lock.
  AccessLookup lookup(std::string_view command_key, std::string_view window_label, std::string_view webview_label,
                      const CallOrigin& origin) const {
    return {resolve_access(command_key, window_label, webview_label, origin), has_app_acl_};
  }

  bool has_app_acl() const { return has_app_acl_; }
  const Manifests& manifests() const { return manifests_; }
  const CommandTable& allowed_commands() const { return allowed_commands_; }
  const CommandTable& denied_commands() const { return denied_commands_; }
  const ScopeManager& scope_manager() const { return scope_manager_; }

 private:
  Manifests manifests_;
  CommandTable allowed_commands_;
  CommandTable denied_commands_;
  ScopeManager scope_manager_;
  bool has_app_acl_ = false;
};

// True when the key names a command of a built-in module: it begins with
// exactly "plugin:" (case-sensitive).
inline bool is_module_command(std::string_view command_key) { return command_key.starts_with(kModuleCommandPrefix); }

// "Command {} not allowed by ACL" with the key as sent.
std::string not_allowed_message(std::string_view command_key);

// The permission gate for one call, given what the authority found for it.
// Passes with the entries to hand on (none for an unchecked or exempt call),
// or fails with the refusal: an Error whose message is not_allowed_message().
Result<GrantEntries> gate_call(std::string_view command_key, const CallOrigin& origin, AccessLookup lookup);

}  // namespace nuvel::acl

namespace nuvel {
// The names other subsystems use.
using acl::CallOrigin;
using acl::ResolvedCommand;
using acl::RuntimeAuthority;
}  // namespace nuvel
