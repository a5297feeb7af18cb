// URL references: parsing, resolution against a base and the wire text.
// Text form and parse must agree, and a resolved path keeps no dot segments.
#include "update/release/url.h"

#include "fuzz_support.h"

using namespace tarro;

namespace {

bool hasDotSegment(std::string_view path) {
  size_t start = 0;
  for (;;) {
    size_t end = path.find('/', start);
    std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

bool wireCharacter(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=:@%/?#[]").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

// The wire text of a reference is plain ASCII that parses to a reference
// with that same text.
void checkText(const UrlReference& u) {
  std::string text = u.text();
  for (unsigned char c : text) fuzz::require(wireCharacter(c), "wire text is URL characters only");
  auto again = parseURL(text);
  fuzz::require(again.has_value(), "wire text parses");
  if (!again) return;
  fuzz::require(again->text() == text, "wire text is stable");
  fuzz::require(again->scheme == u.scheme && again->hasAuthority == u.hasAuthority &&
                    again->hasQuery == u.hasQuery && again->hasFragment == u.hasFragment,
                "wire text keeps the parts");
}

}  // namespace

// Parts, split at NUL: base, reference.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzz::splitAtNul(fuzz::text(data, size));
  auto base = parseURL(parts[0]);
  if (base) checkText(*base);
  if (parts.size() < 2) return 0;
  auto ref = parseURL(parts[1]);
  if (!ref) return 0;
  checkText(*ref);
  if (!base || base->scheme.empty()) return 0;

  UrlReference target = resolveURL(*base, *ref);
  fuzz::require(target.scheme == (ref->scheme.empty() ? base->scheme : ref->scheme),
                "scheme from the reference, else the base");
  if (!ref->path.empty()) {
    fuzz::require(!hasDotSegment(target.path), "a resolved path keeps no dot segments");
  }
  if (ref->scheme.empty() && !ref->hasAuthority) {
    fuzz::require(target.authority == base->authority, "a relative reference keeps the server");
  }
  checkText(target);
  fuzz::require(removeDotSegments(target.path) == target.path || ref->path.empty(),
                "dot-segment removal is done once for all");
  return 0;
}
