#include "nuvel/acl/call_origin.h"

#include <variant>

namespace nuvel::acl {
namespace {

// `page` could be written as a reference relative to `base`: the base must be
// able to serve as one, and the two must share scheme, host and port.
bool relative_to(const Url& page, const Url& base) {
  return base.has_hierarchical_path() && page.scheme() == base.scheme() && page.host() == base.host() &&
         page.port() == base.port();
}

}  // namespace

Result<LocalOrigins> LocalOrigins::for_config(const Config& config) {
  auto protocol = Url::parse(kAppProtocolUrl);
  if (!protocol.ok()) return err(std::move(protocol).error());
  Url base = *protocol;
  if (config.build.frontend_dist)
    if (const auto* url = std::get_if<Url>(&config.build.frontend_dist->value)) base = *url;
  return LocalOrigins(std::move(*protocol), std::move(base));
}

CallOrigin LocalOrigins::decide(const Url& page_url, const SchemeRegistered& is_registered_scheme) const {
  // An IP address or a missing host has no domain; it matches the protocol
  // URL only if that had none either, which never happens here.
  if (page_url.scheme() == protocol_url_.scheme() && page_url.domain() == protocol_url_.domain())
    return CallOrigin::local();
  if (relative_to(page_url, base_url_)) return CallOrigin::local();
  if (is_registered_scheme && is_registered_scheme(page_url.scheme())) return CallOrigin::local();
  return CallOrigin::remote(page_url);
}

}  // namespace nuvel::acl
