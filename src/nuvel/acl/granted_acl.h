// The program's one grant, carried in resolved form: the default sets of the
// nine built-in modules (the core manifest's default set), for the local
// pages of web views in the window labelled "main". The table is data
// written out here, not an expansion run at start; a test checks it against
// the expansion through the catalogue. Built once on the start-up thread;
// touches no shared state.
#pragma once

#include <string_view>

#include "nuvel/acl/resolved_acl.h"
#include "nuvel/result.h"

namespace nuvel::acl {

// The window label pattern of the grant.
inline constexpr std::string_view kGrantedWindowPattern = "main";

// The resolved grant: 92 command keys, each with one entry (local context,
// window pattern "main", no web view patterns, no scope). Fails only if a
// label pattern does not compile, which the carried one always does.
Result<ResolvedAcl> granted_acl();

}  // namespace nuvel::acl
