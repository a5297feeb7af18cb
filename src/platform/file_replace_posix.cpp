#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_replace.h"
#include "platform/fs.h"

namespace tarro {

namespace {

int syncFolder(const std::string& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int rc = ::fsync(fd);
  int code = errno;
  ::close(fd);
  return rc == 0 ? 0 : code;
}

}  // namespace

namespace detail {

Error replaceFile(const std::string& from, const std::string& to,
                  const std::function<int(const std::string& dir)>& sync) {
  if (from.find('\0') != std::string::npos || to.find('\0') != std::string::npos) {
    return Error::fromSystem("rename", EINVAL, to);
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return Error::fromSystem("rename", errno, to);
  // The new name is durable only once the folder's entry is on disk, but the
  // replacement has happened either way: `from` is gone and `to` holds the
  // new content. Reporting a failure now would make callers restore or
  // delete files that are no longer what they think, so a folder that cannot
  // be synced (some file systems cannot at all) only costs durability.
  (void)sync(parentPath(to));
  return {};
}

}  // namespace detail

// Nothing to wait for: POSIX replaces a file whoever has it open, and the
// holders keep reading the old one.
Error replaceFile(const std::string& from, const std::string& to, const Context&,
                  const BusyRetry&) {
  return detail::replaceFile(from, to, syncFolder);
}

}  // namespace tarro
