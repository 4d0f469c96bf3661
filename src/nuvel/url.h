// Url: an absolute URL as a plain value.
//
// Parsing, resolution of relative references and serialization are done by
// GLib's URI parser; this type only keeps the result: the normalized text and
// its components. Normalization is the one web pages see: the scheme is lower
// case, the host's ASCII letters are lower case, a port equal to the scheme's
// default is dropped ("https://a.example:443" is "https://a.example/") and an
// http(s) URL with an empty path gets the path "/". Percent-escapes are kept as
// written, so "https://app.example/" serializes back to exactly that text.
//
// A Url is immutable once made, so copies can be read from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nuvel/error.h"
#include "nuvel/result.h"

namespace nuvel {

class Url {
 public:
  // Parses an absolute URL. A relative reference ("index.html", "/a") fails.
  // The error is Error::invalid_url carrying the parser's own message
  // (`Error::detail()`), for callers that wrap it into another kind.
  static Result<Url> parse(std::string_view absolute);

  // Resolves a reference against this URL as RFC 3986 describes ("about.html"
  // against "https://a.example/x" is "https://a.example/about.html"). An
  // absolute reference replaces the base.
  Result<Url> join(std::string_view relative_reference) const;

  const std::string& scheme() const { return scheme_; }
  // Absent for URLs without an authority ("about:blank", "data:...") and for
  // an empty authority ("file:///tmp"). IPv6 addresses come without brackets.
  const std::optional<std::string>& host() const { return host_; }
  // The host when it is a name rather than an IP address.
  std::optional<std::string> domain() const;
  // The port written in the URL, unless it is the scheme's default port:
  // normalization removes that one, as browsers do, so "https://a:443/" and
  // "https://a/" are the same URL and both report no port.
  std::optional<std::uint16_t> port() const { return port_; }
  // port(), or the scheme's well-known default (http, https, ws, wss, ftp).
  std::optional<std::uint16_t> port_or_known_default() const;
  // Percent-encoded as written; "" when the URL has no path.
  const std::string& path() const { return path_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  const std::optional<std::string>& userinfo() const { return userinfo_; }
  // True unless the URL has an opaque path ("mailto:a@b", "data:..."): such a
  // URL cannot serve as a base for relative references.
  bool has_hierarchical_path() const { return host_ || authority_ || path_.starts_with('/'); }

  // The serialized, normalized text.
  const std::string& str() const { return text_; }

  bool operator==(const Url& other) const { return text_ == other.text_; }

 // The empty URL, a placeholder in records that are filled in later; only
  // parse() and join() make real ones.
  Url() = default;

 private:
  friend struct UrlBuilder;

  std::string text_;
  std::string scheme_;
  std::optional<std::string> host_;
  bool authority_ = false;  // "//" present, even with an empty host
  std::optional<std::uint16_t> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::optional<std::string> userinfo_;
};

// Percent-decodes `text`; escapes that are not "%" and two hex digits stay as
// written, and bytes that do not form UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);

}  // namespace nuvel
