#include "update/release/url.h"

#include <cstdint>

#include "base/text.h"

namespace tarro {

namespace {

bool isAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHex(unsigned char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isUnreserved(unsigned char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(unsigned char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

enum class Part { authority, path, query };

bool allowedLiterally(unsigned char c, Part part) {
  if (isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '%') return true;
  switch (part) {
    case Part::authority:
      return c == '[' || c == ']';
    case Part::path:
      return c == '/';
    case Part::query:
      return c == '/' || c == '?';
  }
  return false;
}

// Percent escapes were checked when parsing, so '%' passes through as the
// start of one.
void appendEscaped(std::string& out, std::string_view text, Part part) {
  static const char digits[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (allowedLiterally(c, part)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
}

// The offending text goes into the message, so control bytes are shown as
// escapes rather than written raw to a terminal or log.
std::string quoted(std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

Error parseError(std::string_view text, std::string_view reason) {
  return Error("parse URL " + quoted(text) + ": " + std::string(reason)).quoting(quoted(text));
}

bool validScheme(std::string_view s) {
  if (s.empty() || !isAlpha(s[0])) return false;
  for (unsigned char c : s) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool validRegName(std::string_view host) {
  for (unsigned char c : host) {
    if (!isUnreserved(c) && !isSubDelim(c) && c != '%' && c < 0x80) return false;
  }
  return true;
}

bool validIPLiteral(std::string_view inner) {
  if (inner.empty()) return false;
  if (inner[0] == 'v' || inner[0] == 'V') {  // IPvFuture
    size_t dot = inner.find('.');
    if (dot == std::string_view::npos || dot < 2 || dot + 1 == inner.size()) return false;
    for (size_t i = 1; i < dot; ++i) {
      if (!isHex(inner[i])) return false;
    }
    for (unsigned char c : inner.substr(dot + 1)) {
      if (!isUnreserved(c) && !isSubDelim(c) && c != ':') return false;
    }
    return true;
  }
  for (unsigned char c : inner) {
    if (!isHex(c) && c != ':' && c != '.') return false;
  }
  return inner.find(':') != std::string_view::npos;
}

}  // namespace

Result<UrlReference> parseURL(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = text[i];
    if (c < 0x20 || c == 0x7f) return fail(parseError(text, "control character in URL"));
    if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) {
      return fail(parseError(text, "malformed percent escape " + quoted(text.substr(i, 3)))
                      .quoting(quoted(text.substr(i, 3))));
    }
  }

  UrlReference u;
  std::string_view rest = text;

  size_t delim = rest.find_first_of(":/?#");
  if (delim != std::string_view::npos && rest[delim] == ':') {
    std::string_view scheme = rest.substr(0, delim);
    if (scheme.empty()) return fail(parseError(text, "missing scheme"));
    // Without a valid scheme the colon belongs to the first path segment,
    // which a relative reference may not have (it would read as a scheme).
    if (!validScheme(scheme)) {
      return fail(parseError(text, "colon in first path segment of a relative reference"));
    }
    u.scheme = asciiLower(scheme);
    rest.remove_prefix(delim + 1);
  }

  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    u.hasFragment = true;
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.hasQuery = true;
    u.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    size_t end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    u.hasAuthority = true;
    u.authority = std::string(authority);

    std::string_view hostPort = authority;
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      hostPort = authority.substr(at + 1);
    }
    std::string_view host = hostPort;
    std::string_view port;
    bool hasPort = false;
    if (hostPort.starts_with('[')) {
      size_t close = hostPort.find(']');
      if (close == std::string_view::npos || !validIPLiteral(hostPort.substr(1, close - 1))) {
        return fail(parseError(text, "malformed IP literal"));
      }
      host = hostPort.substr(1, close - 1);
      std::string_view after = hostPort.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return fail(parseError(text, "malformed host"));
        port = after.substr(1);
        hasPort = true;
      }
    } else if (size_t colon = hostPort.rfind(':'); colon != std::string_view::npos) {
      host = hostPort.substr(0, colon);
      port = hostPort.substr(colon + 1);
      hasPort = true;
    }
    if (!hostPort.starts_with('[') && !validRegName(host)) {
      return fail(parseError(text, "malformed host"));
    }
    if (hasPort) {
      for (unsigned char c : port) {
        if (!isDigit(c)) return fail(parseError(text, "malformed port"));
      }
    }
    u.host = std::string(host);
    u.port = std::string(port);
  }
  u.path = std::string(rest);
  return u;
}

std::string removeDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      size_t last = out.rfind('/');
      out.erase(last == std::string::npos ? 0 : last);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      size_t next = in.find('/', in[0] == '/' ? 1 : 0);
      if (next == std::string_view::npos) next = in.size();
      out.append(in.substr(0, next));
      in.remove_prefix(next);
    }
  }
  return out;
}

UrlReference resolveURL(const UrlReference& base, const UrlReference& ref) {
  UrlReference t;
  if (!ref.scheme.empty()) {
    t = ref;
    t.path = removeDotSegments(ref.path);
    return t;
  }
  if (ref.hasAuthority) {
    t = ref;
    t.path = removeDotSegments(ref.path);
  } else {
    if (ref.path.empty()) {
      t.path = base.path;
      t.hasQuery = ref.hasQuery || base.hasQuery;
      t.query = ref.hasQuery ? ref.query : base.query;
    } else {
      if (ref.path.starts_with('/')) {
        t.path = removeDotSegments(ref.path);
      } else if (base.hasAuthority && base.path.empty()) {
        t.path = removeDotSegments("/" + ref.path);
      } else {
        size_t slash = base.path.rfind('/');
        std::string merged =
            slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1);
        t.path = removeDotSegments(merged + ref.path);
      }
      t.hasQuery = ref.hasQuery;
      t.query = ref.query;
    }
    t.hasAuthority = base.hasAuthority;
    t.authority = base.authority;
    t.host = base.host;
    t.port = base.port;
  }
  t.scheme = base.scheme;
  t.hasFragment = ref.hasFragment;
  t.fragment = ref.fragment;
  return t;
}

std::string UrlReference::text() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (hasAuthority) {
    out += "//";
    appendEscaped(out, authority, Part::authority);
  } else if (path.starts_with("//")) {
    // Without an authority a leading "//" would be read back as one.
    out += "/.";
  }
  appendEscaped(out, path, Part::path);
  if (hasQuery) {
    out += '?';
    appendEscaped(out, query, Part::query);
  }
  if (hasFragment) {
    out += '#';
    appendEscaped(out, fragment, Part::query);
  }
  return out;
}

Error atURL(Error e, std::string_view url) {
  if (!e) return e;
  auto parsed = parseURL(url);
  if (!parsed) return e;
  std::string host = parsed->host;
  if (!parsed->port.empty()) host += ":" + parsed->port;
  return std::move(e).atRequest(std::move(host), parsed->path);
}

}  // namespace tarro
