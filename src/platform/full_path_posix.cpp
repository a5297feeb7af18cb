/*
 * Makes a path absolute by putting the current folder in front of a relative one, and leaves the
 * textual clean-up to cleanPath.
 */
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/full_path.h"

namespace tarro {

Result<std::string> absolutePath(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    return fail(Error::fromSystem("absolute path", EINVAL, path));
  }
  if (path.front() == '/') return cleanPath(path);
  std::string cwd(4096, '\0');
  // ERANGE means the buffer was too small, so it doubles: 4096, then 8192.
  while (!::getcwd(cwd.data(), cwd.size())) {
    if (errno != ERANGE) return fail(Error::fromSystem("getcwd", errno));
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(cwd.find('\0'));
  return cleanPath(joinPath(cwd, path));
}

}  // namespace tarro
