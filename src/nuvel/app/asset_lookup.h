// The lookup behind the "nuvel" scheme: turns a request path into a packaged
// asset with its MIME type and, for HTML pages under a configured
// content security policy, the policy header to send with it.
//
// Path rules: a trailing "/" is dropped, the path is percent-decoded (invalid
// UTF-8 replaced), the root means "index.html", and a path that names no
// asset falls back to path.html, path/index.html and finally index.html (so
// client-side routes of a single-page app reach its entry document).
//
// Threads: `get_asset` reads only its arguments and may run on any thread;
// the scheme handler calls it on the asynchronous runtime's workers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nuvel/app/assets.h"
#include "nuvel/result.h"

namespace nuvel {

struct Asset {
  std::vector<std::uint8_t> bytes;
  std::string mime_type;
  // Content-Security-Policy header value; only for HTML under a policy.
  std::optional<std::string> csp_header;
};

// The configuration's content security policy, as far as served pages need it.
struct AssetCspSettings {
  // Serialized policy, "directive source source; directive source ...".
  std::optional<std::string> policy{};
  // The policy is sent exactly as configured: no nonces, no hashes.
  bool modification_disabled = false;
  // Directives left untouched when modification is otherwise allowed
  // ("script-src", "style-src").
  std::vector<std::string> modification_disabled_for{};
};

// Fails with "asset not found: {path}", naming the decoded path without its
// leading "/", when neither the path nor any fallback exists.
Result<Asset> get_asset(const Assets& assets, std::string_view path, const AssetCspSettings& csp);

// MIME type of a served file from its name and content. The web's own types
// (.html, .js, .mjs, .css, .json, .svg, .wasm) are decided by extension, since
// content sniffing mistakes scripts and styles for plain text; everything else
// is guessed from name and bytes, "application/octet-stream" when unknown.
std::string guess_mime_type(std::string_view path, std::span<const std::uint8_t> bytes);

}  // namespace nuvel
