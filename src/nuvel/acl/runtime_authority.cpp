/*
 * Decides one command call's permission from the resolved tables. The constructor moves the
 * grant's tables in once. resolve_access first lets any denial whose context matches the origin
 * refuse the call, then copies the allowed entries whose context and a label pattern match.
 * gate_call turns that lookup into pass or refusal.
 */
#include "nuvel/acl/runtime_authority.h"

#include <algorithm>

#include "nuvel/fill.h"

namespace nuvel::acl {
namespace {

// False for an empty list, so an entry with neither window nor web view patterns can never match a
// call.
bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const GlobPattern& p) { return p.matches(label); });
}

}  // namespace

RuntimeAuthority::RuntimeAuthority(Manifests manifests, ResolvedAcl acl)
    : manifests_(std::move(manifests)),
      allowed_commands_(std::move(acl.allowed_commands)),
      denied_commands_(std::move(acl.denied_commands)),
      has_app_acl_(acl.has_app_acl) {
  scope_manager_.command_scope = std::move(acl.command_scope);
  scope_manager_.global_scope = std::move(acl.global_scope);
  // try_emplace builds each StateManager in place, which it needs because a StateManager cannot
  // move; this gives one empty cache per command scope id.
  for (const auto& [id, scope] : scope_manager_.command_scope) scope_manager_.command_cache.try_emplace(id);
}

GrantEntries RuntimeAuthority::resolve_access(std::string_view command_key, std::string_view window_label,
                                              std::string_view webview_label, const CallOrigin& origin) const {
  // A denial wins over any grant. It is bound to pages, not to labels: a
  // denied entry refuses every window once its context matches the origin.
  if (auto denied = denied_commands_.find(command_key); denied != denied_commands_.end()) {
    const auto& entries = denied->second;
    // Only the context is tested here, so a denial ignores the window and web view labels
    // entirely.
    if (std::any_of(entries.begin(), entries.end(), [&](const ResolvedCommand& e) { return e.context.matches(origin); }))
      return std::nullopt;
  }

  auto allowed = allowed_commands_.find(command_key);
  if (allowed == allowed_commands_.end()) return std::nullopt;

  std::vector<ResolvedCommand> matching;
  for (const ResolvedCommand& entry : allowed->second) {
    if (!entry.context.matches(origin)) continue;
    // One matching label is enough. For example, an entry with windows {"main"} and no web view
    // patterns matches a call from window "main" with any web view label.
    if (any_matches(entry.webviews, webview_label) || any_matches(entry.windows, window_label))
      matching.push_back(entry);
  }
  // A present result therefore always holds at least one entry.
  if (matching.empty()) return std::nullopt;
  return matching;
}

std::string not_allowed_message(std::string_view command_key) { return fill(kNotAllowedMessage, {command_key}); }

Result<GrantEntries> gate_call(std::string_view command_key, const CallOrigin& origin, AccessLookup lookup) {
  // For example, "plugin:fs|read" is always checked, while "greet" from a local page with no
  // application ACL is not.
  bool checked = is_module_command(command_key) || origin.is_remote() || lookup.has_app_acl;
  // An unchecked call passes carrying no entries, since GrantEntries{} is an empty optional.
  if (!checked) return GrantEntries{};
  // The channel fetch passes even when no grant matched, carrying whatever entries the lookup
  // found, possibly none.
  if (command_key == kChannelFetchCommand || lookup.entries) return std::move(lookup.entries);
  return err(Error::wrapped(not_allowed_message(command_key)));
}

}  // namespace nuvel::acl
