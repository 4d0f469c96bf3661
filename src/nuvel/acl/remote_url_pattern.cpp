#include "nuvel/acl/remote_url_pattern.h"

#include <algorithm>

#include "nuvel/fill.h"

namespace nuvel::acl {

struct RemoteUrlPattern::Compiled {
  Url url;
  bool fixes_query;     // the pattern gives a query (or a fragment, which empties it)
  bool fixes_fragment;
};

namespace {

Error unsupported(std::string_view pattern, std::string_view why) {
  return Error::invalid_url(fill("URL pattern `{}` is not supported: {}", {pattern, why}));
}

bool has_colon(const std::optional<std::string>& part) { return part && part->find(':') != std::string::npos; }

}  // namespace

Result<RemoteUrlPattern> RemoteUrlPattern::compile(std::string_view pattern) {
  // Characters that carry meaning in pattern syntax: wildcards, groups,
  // regular expressions, modifiers and escapes, plus anything the standard
  // would canonicalize differently from our URL type.
  constexpr std::string_view kSyntax = "*(){}[]+\\";
  auto odd = std::find_if(pattern.begin(), pattern.end(), [&](char c) {
    auto byte = static_cast<unsigned char>(c);
    return kSyntax.find(c) != std::string_view::npos || byte <= 0x20 || byte >= 0x7f;
  });
  if (odd != pattern.end()) return err(unsupported(pattern, "pattern syntax"));
  if (std::count(pattern.begin(), pattern.end(), '?') > 1) return err(unsupported(pattern, "pattern syntax"));

  auto authority = pattern.find("://");
  if (authority == std::string_view::npos) return err(unsupported(pattern, "no host"));
  // Without a path the standard leaves the path free, which a literal cannot
  // express.
  if (pattern.find('/', authority + 3) == std::string_view::npos) return err(unsupported(pattern, "no path"));

  auto url = Url::parse(pattern);
  if (!url.ok()) return err(std::move(url).error());
  if (!url->host()) return err(unsupported(pattern, "no host"));
  if (url->userinfo()) return err(unsupported(pattern, "user information"));
  // A ":" after the authority would start a named group.
  if (url->path().find(':') != std::string::npos || has_colon(url->query()) || has_colon(url->fragment()))
    return err(unsupported(pattern, "pattern syntax"));

  bool fixes_fragment = pattern.find('#') != std::string_view::npos;
  bool fixes_query = fixes_fragment || pattern.find('?') != std::string_view::npos;
  auto compiled = std::make_shared<const Compiled>(Compiled{std::move(*url), fixes_query, fixes_fragment});
  return RemoteUrlPattern(std::move(compiled), std::string(pattern));
}

bool RemoteUrlPattern::test(const Url& url) const {
  const Url& want = compiled_->url;
  if (url.scheme() != want.scheme() || url.host() != want.host() || url.port() != want.port() ||
      url.path() != want.path())
    return false;
  if (compiled_->fixes_query && url.query().value_or("") != want.query().value_or("")) return false;
  if (compiled_->fixes_fragment && url.fragment().value_or("") != want.fragment().value_or("")) return false;
  return true;
}

}  // namespace nuvel::acl
