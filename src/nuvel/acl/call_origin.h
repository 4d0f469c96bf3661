// CallOrigin: whether a command call comes from one of the application's own
// pages (local) or from any other page (remote, with that page's URL).
//
// LocalOrigins makes the decision for a page URL. A page is local when it is
// served by the application's own protocol ("nuvel://localhost"), when it
// lies under the application's base URL (the configured front-end address,
// so the remote application's pages count as the application's own), or
// when its scheme is one the application registered for its web views.
// Same-origin means same scheme, host and port, where a scheme's default
// port counts as no port; path, query, fragment and user information do not
// matter. Both types are immutable values; any thread.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "nuvel/app/config.h"
#include "nuvel/result.h"
#include "nuvel/url.h"

namespace nuvel::acl {

class CallOrigin {
 public:
  static CallOrigin local() { return CallOrigin(std::nullopt); }
  static CallOrigin remote(Url page_url) { return CallOrigin(std::move(page_url)); }

  bool is_local() const { return !remote_url_; }
  bool is_remote() const { return remote_url_.has_value(); }
  // The calling page's URL; set only for a remote origin.
  const std::optional<Url>& remote_url() const { return remote_url_; }

  bool operator==(const CallOrigin&) const = default;

 private:
  explicit CallOrigin(std::optional<Url> url) : remote_url_(std::move(url)) {}
  std::optional<Url> remote_url_;
};

// The application's own protocol URL, which serves its packaged pages.
inline constexpr std::string_view kAppProtocolUrl = "nuvel://localhost";

class LocalOrigins {
 public:
  // Asked, only when the other rules fail, whether a scheme is registered in
  // the web view manager's scheme registry; the caller takes that registry's
  // lock inside. An empty function means nothing is registered.
  using SchemeRegistered = std::function<bool(std::string_view scheme)>;

  // The base URL is the configured front-end address when it is a URL,
  // otherwise the protocol URL.
  static Result<LocalOrigins> for_config(const Config& config);
  LocalOrigins(Url protocol_url, Url base_url)
      : protocol_url_(std::move(protocol_url)), base_url_(std::move(base_url)) {}

  CallOrigin decide(const Url& page_url, const SchemeRegistered& is_registered_scheme = {}) const;

  const Url& protocol_url() const { return protocol_url_; }
  const Url& base_url() const { return base_url_; }

 private:
  Url protocol_url_;
  Url base_url_;
};

}  // namespace nuvel::acl
