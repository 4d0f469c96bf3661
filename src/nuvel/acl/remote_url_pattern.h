// RemoteUrlPattern: the URL pattern of a grant that admits remote pages.
//
// A grant for remote pages names the pages it covers by a URL pattern in the
// WHATWG URL Pattern syntax. The program's own grant admits local pages only,
// so no pattern is carried today; until the full pattern engine lands this
// type compiles literal patterns only: an absolute URL with an explicit path
// ("https://docs.example/help/"), optionally with a query and a fragment.
// Anything that uses pattern syntax (wildcards, named groups, regular
// expressions, modifiers) or leaves the path out is refused at compile
// time rather than judged approximately.
//
// Literal semantics follow the standard: scheme, host, port (a default port
// is no port) and path must be equal; the query and the fragment must be
// equal when the pattern gives them and are free otherwise (a fragment
// without a query means an empty query); user information is free. A
// pattern without a port is taken to admit the default port only.
//
// The compiled form is shared between copies and immutable; any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "nuvel/result.h"
#include "nuvel/url.h"

namespace nuvel::acl {

class RemoteUrlPattern {
 public:
  // Fails with Error::invalid_url when the text is not a supported pattern.
  static Result<RemoteUrlPattern> compile(std::string_view pattern);

  // True when `url` matches; false when it does not.
  bool test(const Url& url) const;

  const std::string& as_str() const { return source_; }
  bool operator==(const RemoteUrlPattern& other) const { return source_ == other.source_; }

 private:
  struct Compiled;
  RemoteUrlPattern(std::shared_ptr<const Compiled> compiled, std::string source)
      : compiled_(std::move(compiled)), source_(std::move(source)) {}

  std::shared_ptr<const Compiled> compiled_;
  std::string source_;
};

}  // namespace nuvel::acl
