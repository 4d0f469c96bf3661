#include "nuvel/url.h"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace nuvel {
namespace {

// ENCODED keeps percent-escapes exactly as written (so a parsed URL prints
// back unchanged); SCHEME_NORMALIZE drops default ports and gives http(s) URLs
// an empty path "/", which is what pages and the web engine report.
constexpr auto kFlags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE);

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

std::optional<std::string> opt(const char* s) {
  if (!s) return std::nullopt;
  return std::string(s);
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool has_ascii_upper(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

Error parser_error(GError* raw) {
  ErrorPtr error(raw);
  return Error::invalid_url(error ? error->message : "invalid URL");
}

}  // namespace

// Reads a parsed GUri into a Url; the only place that sees GLib's URI type.
struct UrlBuilder {
  static Result<Url> from(GUri* parsed) {
    UriPtr uri(parsed);
    const char* host = g_uri_get_host(uri.get());

    // Host names compare case-insensitively; lower-casing them here lets
    // equality and origin checks work on the text.
    if (host && has_ascii_upper(host)) {
      std::string lower(host);
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
      uri.reset(g_uri_build(kFlags, g_uri_get_scheme(uri.get()), g_uri_get_userinfo(uri.get()), lower.c_str(),
                            g_uri_get_port(uri.get()), g_uri_get_path(uri.get()), g_uri_get_query(uri.get()),
                            g_uri_get_fragment(uri.get())));
      host = g_uri_get_host(uri.get());
    }

    Url url;
    url.scheme_ = g_uri_get_scheme(uri.get());
    auto known_port = default_port(url.scheme_);
    // Web schemes always name a host; "https://" alone is not an address.
    if (known_port && (!host || !*host)) return err(Error::invalid_url("empty host"));

    url.authority_ = host != nullptr;
    if (host && *host) url.host_ = host;
    int port = g_uri_get_port(uri.get());
    // With scheme normalization GLib reports the default port even when the
    // text had none; it is dropped from the text, so drop it here as well.
    if (port >= 0 && port != known_port.value_or(-1)) url.port_ = static_cast<std::uint16_t>(port);
    url.path_ = g_uri_get_path(uri.get());
    // Dot segments may leave a host-less path starting with "//" ("a:/..//x"),
    // which as text would read back as a host; GLib cannot write it.
    if (!host && url.path_.starts_with("//")) return err(Error::invalid_url("path starts with // and there is no host"));
    url.query_ = opt(g_uri_get_query(uri.get()));
    url.fragment_ = opt(g_uri_get_fragment(uri.get()));
    url.userinfo_ = opt(g_uri_get_userinfo(uri.get()));
    GCharPtr text(g_uri_to_string(uri.get()));
    if (!text) return err(Error::invalid_url("cannot be written as text"));
    url.text_ = text.get();
    return url;
  }
};

Result<Url> Url::parse(std::string_view absolute) {
  std::string text(absolute);
  GError* error = nullptr;
  GUri* uri = g_uri_parse(text.c_str(), kFlags, &error);
  if (!uri) return err(parser_error(error));
  return UrlBuilder::from(uri);
}

Result<Url> Url::join(std::string_view relative_reference) const {
  GError* error = nullptr;
  UriPtr base(g_uri_parse(text_.c_str(), kFlags, &error));
  if (!base) return err(parser_error(error));
  std::string reference(relative_reference);
  GUri* joined = g_uri_parse_relative(base.get(), reference.c_str(), kFlags, &error);
  if (!joined) return err(parser_error(error));
  return UrlBuilder::from(joined);
}

std::optional<std::string> Url::domain() const {
  if (!host_ || g_hostname_is_ip_address(host_->c_str())) return std::nullopt;
  return host_;
}

std::optional<std::uint16_t> Url::port_or_known_default() const {
  if (port_) return port_;
  return default_port(scheme_);
}

std::string percent_decode_lossy(std::string_view text) {
  // GLib refuses a "%" not followed by two hex digits; such a sign stands for
  // itself, so escape it first.
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool valid_escape = text[i] == '%' && i + 2 < text.size() && g_ascii_isxdigit(text[i + 1]) &&
                        g_ascii_isxdigit(text[i + 2]);
    if (text[i] == '%' && !valid_escape) {
      escaped += "%25";
    } else {
      escaped += text[i];
    }
  }

  GBytes* bytes = g_uri_unescape_bytes(escaped.data(), static_cast<gssize>(escaped.size()), nullptr, nullptr);
  if (!bytes) return std::string(text);  // unreachable after escaping; keep the input rather than lose it
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string raw(data ? data : "", size);
  g_bytes_unref(bytes);

  // g_utf8_make_valid treats NUL as invalid, but NUL is a valid (if odd)
  // character here, so repair the pieces between NULs separately.
  std::string out;
  out.reserve(raw.size());
  std::size_t start = 0;
  while (true) {
    std::size_t nul = raw.find('\0', start);
    std::size_t end = nul == std::string::npos ? raw.size() : nul;
    if (end > start) {
      GCharPtr valid(g_utf8_make_valid(raw.data() + start, static_cast<gssize>(end - start)));
      out += valid.get();
    }
    if (nul == std::string::npos) break;
    out += '\0';
    start = nul + 1;
  }
  return out;
}

}  // namespace nuvel
