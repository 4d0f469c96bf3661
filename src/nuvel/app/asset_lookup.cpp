/*
 * Serves packaged assets for a request path. The path is percent-decoded and tried as several
 * candidate names with index.html as the last fallback. An HTML page is converted to valid UTF-8,
 * and when a CSP policy exists its script and style placeholders become fresh nonces that are
 * added to the rewritten policy. The MIME type comes from the resolved name, with a content sniff
 * when the extension is unknown.
 */
#include "nuvel/app/asset_lookup.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "nuvel/error.h"
#include "nuvel/fatal.h"

namespace nuvel {
namespace {

constexpr std::string_view kIndex = "index.html";

struct WebType {
  std::string_view extension;
  std::string_view mime;
};

// These extensions are matched case-insensitively before GLib is asked, so the common web types
// never depend on the system's MIME database.
constexpr std::array<WebType, 8> kWebTypes{{
    {".css", "text/css"},
    {".htm", "text/html"},
    {".html", "text/html"},
    {".js", "text/javascript"},
    {".json", "application/json"},
    {".mjs", "text/javascript"},
    {".svg", "image/svg+xml"},
    {".wasm", "application/wasm"},
}};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps tolower defined for bytes above 127.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Invalid escapes ("%zz", a lone "%") make GLib refuse the whole path; such a
// path is then looked up as written and ends in a not-found error that names
// it, which is the honest answer for a malformed request.
std::string percent_decode(std::string_view path) {
  GBytes* bytes = g_uri_unescape_bytes(path.data(), static_cast<gssize>(path.size()), nullptr, nullptr);
  if (bytes == nullptr) return to_valid_utf8(path);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // The data pointer may be null for an empty result, hence the fallback to "".
  std::string out = to_valid_utf8(std::string_view(data == nullptr ? "" : data, size));
  g_bytes_unref(bytes);
  return out;
}

// A nonce is 8 bytes of the operating system's random source written as an
// unsigned decimal number. Without randomness a nonce would be guessable,
// so a failing source ends the process.
std::string fresh_nonce() {
  std::uint64_t value = 0;
  if (getentropy(&value, sizeof value) != 0) fatal("failed to get random bytes");
  return std::to_string(value);
}

struct Directive {
  std::string name;  // lower case: directive names are case-insensitive
  std::vector<std::string> sources;
};

// For example, "Default-Src 'self';  ; img-src *" gives default-src ['self'] and img-src [*]; an
// empty segment is dropped. The <= bound lets the text after the last ';' be parsed, and find's
// npos is clamped to the size.
std::vector<Directive> parse_policy(std::string_view policy) {
  constexpr std::string_view kSpace = " \t\n\r\f";
  std::vector<Directive> out;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = std::min(policy.find(';', start), policy.size());
    std::string_view part = policy.substr(start, end - start);
    Directive directive;
    std::size_t pos = 0;
    while ((pos = part.find_first_not_of(kSpace, pos)) != std::string_view::npos) {
      std::size_t token_end = std::min(part.find_first_of(kSpace, pos), part.size());
      std::string_view token = part.substr(pos, token_end - pos);
      if (directive.name.empty())
        directive.name = ascii_lower(token);
      else
        directive.sources.emplace_back(token);
      pos = token_end;
    }
    if (!directive.name.empty()) out.push_back(std::move(directive));
    start = end + 1;
  }
  return out;
}

// Whitespace is normalized: single spaces between tokens and "; " between directives, with names
// lower-cased by the parser.
std::string serialize_policy(const std::vector<Directive>& directives) {
  std::string out;
  for (const Directive& directive : directives) {
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (const std::string& source : directive.sources) out += " " + source;
  }
  return out;
}

bool directive_locked(const AssetCspSettings& csp, std::string_view name) {
  if (csp.modification_disabled) return true;
  // The locked names are lower-cased, but name is compared as given, so callers pass a lower-case
  // name.
  return std::any_of(csp.modification_disabled_for.begin(), csp.modification_disabled_for.end(),
                     [&](const std::string& locked) { return ascii_lower(locked) == name; });
}

// Replaces every placeholder in the page with its own fresh nonce, then
// allows those nonces and the page's hash sources in the directive. A
// directive the policy lacks is created; 'self' is added so the page's own
// script files keep loading once nonces take effect.
void apply_nonces(std::string& page, std::vector<Directive>& policy, std::string_view name,
                  std::string_view placeholder, const std::vector<std::string>& hashes) {
  std::vector<std::string> nonces;
  for (std::size_t pos = page.find(placeholder); pos != std::string::npos; pos = page.find(placeholder, pos)) {
    nonces.push_back(fresh_nonce());
    page.replace(pos, placeholder.size(), nonces.back());
    // Skipping past the inserted nonce prevents rescanning it; each occurrence gets its own nonce.
    pos += nonces.back().size();
  }
  if (nonces.empty() && hashes.empty()) return;

  auto it = std::find_if(policy.begin(), policy.end(), [&](const Directive& d) { return d.name == name; });
  // A directive missing from the policy is appended at the end.
  if (it == policy.end()) it = policy.insert(policy.end(), Directive{std::string(name), {}});
  auto& sources = it->sources;
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.emplace_back("'self'");
  for (const std::string& nonce : nonces) sources.push_back("'nonce-" + nonce + "'");
  sources.insert(sources.end(), hashes.begin(), hashes.end());
}

}  // namespace

std::string guess_mime_type(std::string_view path, std::span<const std::uint8_t> bytes) {
  std::string lower = ascii_lower(path);
  for (const WebType& type : kWebTypes)
    if (lower.ends_with(type.extension)) return std::string(type.mime);

  std::string name(path);
  gboolean uncertain = FALSE;
  gchar* content_type = g_content_type_guess(name.c_str(), bytes.data(), bytes.size(), &uncertain);
  gchar* mime = content_type == nullptr ? nullptr : g_content_type_get_mime_type(content_type);
  std::string out = mime == nullptr ? "application/octet-stream" : mime;
  g_free(mime);
  g_free(content_type);
  return out;
}

Result<Asset> get_asset(const Assets& assets, std::string_view path, const AssetCspSettings& csp) {
  // Only one trailing slash is removed. For example, "/docs/" becomes "docs", then the candidates
  // docs, docs.html, docs/index.html and index.html are tried.
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  std::string name;
  // Both "" and "/" resolve to the index page.
  if (decoded.empty())
    name = kIndex;
  else
    name = decoded.front() == '/' ? decoded.substr(1) : decoded;

  // Because index.html comes last, any unmatched path serves the index page; not-found is returned
  // only when the index is missing too, and it names the requested path.
  const std::string candidates[] = {name, name + ".html", name + "/index.html", std::string(kIndex)};
  std::optional<std::vector<std::uint8_t>> bytes;
  const std::string* asset_path = nullptr;
  for (const std::string& candidate : candidates) {
    bytes = assets.get(AssetKey(candidate));
    if (bytes) {
      // The pointer refers into the local candidates array and is valid for the rest of the
      // function.
      asset_path = &candidate;
      break;
    }
  }
  if (!bytes) return err(Error::asset_not_found(name));

  Asset asset;
  if (asset_path->ends_with(".html")) {
    std::string page = to_valid_utf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    // With every modification disabled, the policy is sent verbatim and the placeholders stay in
    // the page. With no policy, no header is set and only the UTF-8 conversion applies.
    if (csp.policy && csp.modification_disabled) {
      asset.csp_header = *csp.policy;
    } else if (csp.policy) {
      std::vector<Directive> policy = parse_policy(*csp.policy);
      if (!directive_locked(csp, "script-src"))
        apply_nonces(page, policy, "script-src", "__NUVEL_SCRIPT_NONCE__", assets.csp_hashes(AssetKey(*asset_path)));
      if (!directive_locked(csp, "style-src")) apply_nonces(page, policy, "style-src", "__NUVEL_STYLE_NONCE__", {});
      asset.csp_header = serialize_policy(policy);
    }
    asset.bytes.assign(page.begin(), page.end());
  } else {
    asset.bytes = std::move(*bytes);
  }
  // The type follows the resolved name, so a request for "docs" served from "docs.html" gets
  // text/html.
  asset.mime_type = guess_mime_type(*asset_path, asset.bytes);
  return asset;
}

}  // namespace nuvel
