#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_replace.h"
#include "platform/fs.h"

namespace tarro {

Error replaceFile(const std::string& from, const std::string& to) {
  if (from.find('\0') != std::string::npos || to.find('\0') != std::string::npos) {
    return Error::fromSystem("rename", EINVAL, to);
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return Error::fromSystem("rename", errno, to);
  // The new name is durable only once the folder's entry is on disk.
  std::string dir = parentPath(to);
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error::fromSystem("open", errno, dir);
  int rc = ::fsync(fd);
  int code = errno;
  ::close(fd);
  // Some file systems cannot sync a folder at all; the rename itself stands.
  if (rc != 0 && code != EINVAL && code != ENOTSUP) return Error::fromSystem("sync", code, dir);
  return {};
}

}  // namespace tarro
