// Context: the start-up bundle (configuration, packaged resources, identity
// and permission data), built once on a thread of its own before the
// application is assembled.
//
// build_context() runs the construction on the thread "generated nuvel
// context creation" with an 8 MiB stack while the calling (main) thread
// waits; a failing construction is fatal. The finished Context is moved into
// the AppManager and never changes afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nuvel/acl/runtime_authority.h"
#include "nuvel/app/assets.h"
#include "nuvel/app/config.h"
#include "nuvel/app/image.h"
#include "nuvel/app/package_info.h"
#include "nuvel/result.h"

namespace nuvel {

// How pages talk to the host: directly, with no isolation frame.
enum class Pattern { Brownfield };

struct Context {
  Config config;
  std::shared_ptr<Assets> assets;
  std::optional<Image> default_window_icon;
  std::optional<std::vector<std::uint8_t>> app_icon;
  PackageInfo package_info;
  Pattern pattern = Pattern::Brownfield;
  RuntimeAuthority runtime_authority;
  std::optional<std::vector<std::string>> plugin_global_api_scripts;
};

inline constexpr std::string_view kContextThreadName = "generated nuvel context creation";
inline constexpr std::size_t kContextThreadStackSize = 8 * 1024 * 1024;

using ContextFactory = std::function<Result<Context>()>;

// The program's fixed construction, for the remote application at
// `remote_url`.
Result<Context> generate_context(std::string_view remote_url);

// Runs `factory` on the context thread and returns its Context. Fatal when
// the thread cannot be made or the construction fails.
Context build_context(ContextFactory factory);

// The name the context thread was given (the system may keep only its first
// 15 bytes); empty before the first build.
std::string last_context_thread_name();

}  // namespace nuvel
