#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/instance_lock.h"

namespace tarro {

void InstanceLock::release() {
  if (handle_ == none) return;
  ::close(static_cast<int>(handle_));  // closing the descriptor drops the flock
  handle_ = none;
}

// The lock is a flock on the root folder itself, so no lock file can be left
// behind and the kernel drops it when the holder dies.
Result<InstanceLock> instanceLock(const std::string& root) {
  // The lock is taken before anything else touches the root, which may not exist yet.
  if (Error e = makeDirs(root)) return fail(e);
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(Error::fromSystem("open", errno, root));
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int code = errno;
    ::close(fd);
    if (code == EWOULDBLOCK) {
      return fail(Error("launcher already running", ErrorKind::none, EWOULDBLOCK));
    }
    return fail(Error::fromSystem("flock", code, root));
  }
  return InstanceLock(fd, InstanceLock::none);
}

bool lockHeldElsewhere(const Error& e) { return e.systemCode() == EWOULDBLOCK; }

// No launcher window here, so no holder that could show one: a second start
// is refused as before.
bool askHolderToShow(const std::string&) { return false; }

struct ShowAsks::Waiter {};

ShowAsks::ShowAsks(const InstanceLock&, std::function<void()>) {}
ShowAsks::~ShowAsks() = default;

}  // namespace tarro
