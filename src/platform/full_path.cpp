/*
 * Normalises a path as text: a leading root or drive is set aside, the rest is split into
 * elements, and these are joined again once "." and ".." are resolved.
 */
#include "platform/full_path.h"

#include <vector>

#include "base/text.h"
#include "platform/fs.h"

namespace tarro {

std::string cleanPath(std::string_view path) {
  std::string prefix;
  size_t i = 0;
  bool rooted = false;
#ifdef _WIN32
  if (path.size() >= 2 && isPathSeparator(path[0]) && isPathSeparator(path[1])) {
    prefix = "\\\\";
    i = 2;
    rooted = true;
  } else if (path.size() >= 2 && path[1] == ':') {
    // "C:a" stays relative to the drive and unrooted; only "C:\a" gets a root in the next step.
    prefix += path[0];
    prefix += ':';
    i = 2;
  }
#endif
  if (!rooted && i < path.size() && isPathSeparator(path[i])) {
    prefix += pathSeparator;
    rooted = true;
    ++i;
  }

  std::vector<std::string_view> parts;
  while (i <= path.size()) {
    size_t end = i;
    while (end < path.size() && !isPathSeparator(path[end])) ++end;
    std::string_view part = path.substr(i, end - i);
    i = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // "a/../../b" comes out as "../b", while "/../b" gives "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);  // a relative path may climb; a root has nothing above it
      }
      continue;
    }
    parts.push_back(part);
  }

  std::string out = prefix;
  for (size_t n = 0; n < parts.size(); ++n) {
    if (n > 0) out += pathSeparator;
    out += parts[n];
  }
  return out.empty() ? "." : out;
}

}  // namespace tarro
