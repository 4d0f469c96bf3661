// Manifest: one command module's permission declarations, as the permission
// catalogue carries them.
//
// A module declares named permissions, each allowing or denying a list of its
// commands, and groups them into permission sets; its default set is what a
// grant of the module's "default" means. The catalogue (permission_catalogue.h)
// is a map of these keyed by module identifier ("core:window"). All types are
// plain immutable-after-construction values; they can be read from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace nuvel::acl {

// Scope entries are free-form values: null, booleans, numbers, text, lists
// and maps ordered by key. nlohmann's default json keeps objects in a
// std::map, which gives exactly that ordering.
using Value = nlohmann::json;

// Operating systems a permission may be restricted to.
enum class Target { MacOS, Windows, Linux, Android, IOS };

struct Commands {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  bool operator==(const Commands&) const = default;
};

struct Scopes {
  std::optional<std::vector<Value>> allow;
  std::optional<std::vector<Value>> deny;
  bool operator==(const Scopes&) const = default;
};

// A named grant or refusal over some of a module's commands.
struct Permission {
  std::string identifier;
  std::optional<std::string> description;
  Commands commands;
  Scopes scope;
  std::optional<std::vector<Target>> platforms;
  std::optional<std::uint64_t> version;  // positive when present
  bool operator==(const Permission&) const = default;
};

// A named group of permission references. A reference is an identifier of
// the same manifest ("allow-version") or another manifest's identifier
// qualified by that manifest ("core:path:default").
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
  bool operator==(const PermissionSet&) const = default;
};

struct Manifest {
  std::optional<PermissionSet> default_permission;
  // Both maps iterate in byte-wise order of their identifiers.
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> permission_sets;
  std::optional<Value> global_scope_schema;
};

// Module identifier ("core", "core:app", ..., "log") to its manifest.
using Manifests = std::map<std::string, Manifest, std::less<>>;

}  // namespace nuvel::acl
