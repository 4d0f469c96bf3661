// The permission catalogue: every module's manifest, built once while the
// start-up Context is assembled and then owned by the RuntimeAuthority.
//
// The catalogue is the one place permission identifiers are defined. Access
// decisions never read it (they use the resolved command table of
// granted_acl.h); it is kept for lookups by module and identifier. Building
// it touches no shared state, so any thread may call it.
#pragma once

#include <string>
#include <string_view>

#include "nuvel/acl/manifest.h"

namespace nuvel::acl {

// Every module's default set has this identifier; other manifests refer to
// it qualified by the module ("core:menu:default").
inline constexpr std::string_view kDefaultSetIdentifier = "default";

// The complete catalogue: eleven manifests, 164 commands, 328 permissions.
Manifests permission_catalogue();

// The permission identifiers that allow and deny one command: underscores in
// the command name become hyphens ("nuvel_version" -> "allow-nuvel-version").
std::string allow_permission_identifier(std::string_view command);
std::string deny_permission_identifier(std::string_view command);

}  // namespace nuvel::acl
