#pragma once
// URL references (RFC 3986): parsing, reference resolution and the text form
// that goes on the wire.
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarro {

// One URL reference split into its components. Components keep their percent
// escapes exactly as written; only the scheme is folded to lower case.
struct UrlReference {
  std::string scheme;  // empty when the reference has none
  bool hasAuthority = false;
  std::string authority;  // userinfo@host:port as written
  std::string host;       // without brackets, userinfo or port
  std::string port;
  std::string path;
  bool hasQuery = false;
  std::string query;
  bool hasFragment = false;
  std::string fragment;

  // The reference as text, with every character a URL may not carry in that
  // place (spaces, non-ASCII bytes, quotes and the like) percent-encoded.
  std::string text() const;
};

// Fails on control characters, a malformed percent escape, a colon in the
// first segment of a scheme-less reference, or a malformed host or port.
// Other characters a URL may not carry literally are accepted and escaped
// by text().
Result<UrlReference> parseURL(std::string_view text);

// Resolution of `ref` against the absolute `base` (RFC 3986 section 5.2.2,
// strict: a scheme in `ref` is never taken as relative).
UrlReference resolveURL(const UrlReference& base, const UrlReference& ref);

// `e` naming the request to `url` that failed, for the error log: its host
// (with the port, never a user name or password) and its path, never its
// query, which may carry a signed token.
Error atURL(Error e, std::string_view url);

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view path);

}  // namespace tarro
