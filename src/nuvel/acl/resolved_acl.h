// ResolvedAcl: a grant expanded through the permission catalogue into a
// table from command key ("plugin:window|title") to the entries that allow
// it, which is the only form access decisions read.
//
// Each ResolvedCommand is one grant of one command: the kind of page it is
// for (ExecutionContext), the window and web view label patterns it covers,
// and an optional scope id. Patterns are compiled when the table is built.
// All types are immutable values once built; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "nuvel/acl/call_origin.h"
#include "nuvel/acl/glob_pattern.h"
#include "nuvel/acl/manifest.h"
#include "nuvel/acl/remote_url_pattern.h"

namespace nuvel::acl {

// Which pages a grant is for: the application's own (local), or remote pages
// whose URL the pattern accepts.
class ExecutionContext {
 public:
  static ExecutionContext local() { return ExecutionContext(std::nullopt); }
  static ExecutionContext remote(RemoteUrlPattern url) { return ExecutionContext(std::move(url)); }

  bool is_local() const { return !remote_url_; }
  const std::optional<RemoteUrlPattern>& remote_url() const { return remote_url_; }

  // A local context matches only a local origin; a remote context only a
  // remote origin whose page URL its pattern accepts.
  bool matches(const CallOrigin& origin) const {
    if (is_local()) return origin.is_local();
    return origin.is_remote() && remote_url_->test(*origin.remote_url());
  }

  bool operator==(const ExecutionContext&) const = default;

 private:
  explicit ExecutionContext(std::optional<RemoteUrlPattern> url) : remote_url_(std::move(url)) {}
  std::optional<RemoteUrlPattern> remote_url_;
};

struct ResolvedCommand {
  ExecutionContext context = ExecutionContext::local();
  std::vector<GlobPattern> windows;   // matched against the calling window's label
  std::vector<GlobPattern> webviews;  // matched against the calling web view's label
  std::optional<std::uint64_t> scope_id;
  bool operator==(const ResolvedCommand&) const = default;
};

struct ResolvedScope {
  std::vector<Value> allow;
  std::vector<Value> deny;
  bool operator==(const ResolvedScope&) const = default;
};

// Command key to its entries, in byte-wise key order; every list is
// non-empty. Lookups take a string_view without building a string.
using CommandTable = std::map<std::string, std::vector<ResolvedCommand>, std::less<>>;

struct ResolvedAcl {
  CommandTable allowed_commands;
  CommandTable denied_commands;
  std::map<std::uint64_t, ResolvedScope> command_scope;
  std::map<std::string, ResolvedScope, std::less<>> global_scope;  // by module name
  // When set, the application's own commands (keys without "plugin:") are
  // checked even from local pages.
  bool has_app_acl = false;
};

}  // namespace nuvel::acl
