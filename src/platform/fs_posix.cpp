#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.h"
#include "platform/fs.h"
#include "platform/fs_open.h"

namespace tarro {

namespace {

FileKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISDIR(mode)) return FileKind::directory;
  if (S_ISLNK(mode)) return FileKind::link;
  return FileKind::other;
}

// A zero byte would silently cut the path short at the system call.

mode_t folderMode(NewFileAccess access) {
  switch (access) {
    case NewFileAccess::ownerOnly:
      return 0700;
    case NewFileAccess::folderDefault:
      return 0777;
    case NewFileAccess::published:
      break;
  }
  return 0755;
}

Error mkdirOne(const std::string& path, NewFileAccess access) {
  if (hasNul(path)) return Error::fromSystem("mkdir", EINVAL, path);
  if (::mkdir(path.c_str(), folderMode(access)) == 0) {
    // A publisher's umask of 0077 would make the tree unreadable to the web
    // server, which is the 403 this mode exists to prevent.
    if (access == NewFileAccess::published && ::chmod(path.c_str(), 0755) != 0) {
      return Error::fromSystem("chmod", errno, path);
    }
    return {};
  }
  int code = errno;
  if (code == EEXIST) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  }
  return Error::fromSystem("mkdir", code, path);
}

FileInfo infoOf(const struct stat& st) {
  return {kindOf(st.st_mode),
          static_cast<int64_t>(st.st_size),
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
          static_cast<uint64_t>(st.st_ino),
          static_cast<uint64_t>(st.st_dev),
          static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

}  // namespace

Result<FileInfo> lookupPath(const std::string& path) {
  if (hasNul(path)) return fail(Error::fromSystem("lstat", EINVAL, path));
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return FileInfo{};
    return fail(Error::fromSystem("lstat", errno, path));
  }
  return infoOf(st);
}

Error makeDirs(const std::string& path, NewFileAccess access) {
  Error e = mkdirOne(path, access);
  if (!e || e.systemCode() != ENOENT) return e;
  std::string parent = parentPath(path);
  if (parent.empty() || parent == path) return e;
  if (Error pe = makeDirs(parent, access)) return pe;
  return mkdirOne(path, access);
}

Error removeFile(const std::string& path) {
  if (hasNul(path)) return Error::fromSystem("remove", EINVAL, path);
  if (::unlink(path.c_str()) != 0) return Error::fromSystem("remove", errno, path);
  return {};
}

bool alreadyExists(const Error& e) { return e.systemCode() == EEXIST; }

File::~File() {
  if (isOpen()) ::close(static_cast<int>(handle_));
}

File::File(File&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = invalid;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (isOpen()) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = invalid;
  }
  return *this;
}

Result<File> File::open(const std::string& path, int mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case createNewMode:
    case createNewPlainMode:
    case createNewPublishedMode:
      flags |= O_WRONLY | O_CREAT | O_EXCL;
      break;
    case truncateMode:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case appendMode:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
    case readMode:
      flags |= O_RDONLY;
      break;
    case readNoFollowMode:
      flags |= O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
      break;
  }
  if (hasNul(path)) return fail(Error::fromSystem("open", EINVAL, path));
  const mode_t permissions = mode == createNewPlainMode       ? 0666
                             : mode == createNewPublishedMode ? 0644
                                                              : 0600;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, permissions);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(Error::fromSystem("open", errno, path));
  File file(fd, path);
  // Exactly 0644 whatever the umask, as its folders are exactly 0755.
  if (mode == createNewPublishedMode && ::fchmod(fd, 0644) != 0) {
    return fail(Error::fromSystem("chmod", errno, path));
  }
  return file;
}

Result<FileInfo> File::info() const {
  struct stat st;
  if (::fstat(static_cast<int>(handle_), &st) != 0) {
    return fail(Error::fromSystem("stat", errno, path_));
  }
  return infoOf(st);
}

Result<size_t> File::readAt(int64_t offset, void* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::pread(static_cast<int>(handle_), buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return fail(Error::fromSystem("read", errno, path_));
  }
}

Error truncateFile(const std::string& path, int64_t size) {
  if (hasNul(path)) return Error::fromSystem("truncate", EINVAL, path);
  if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) {
    return Error::fromSystem("truncate", errno, path);
  }
  return {};
}

Result<size_t> File::read(void* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return fail(Error::fromSystem("read", errno, path_));
  }
}

Error File::writeAll(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(static_cast<int>(handle_), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::fromSystem("write", errno, path_);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Error File::sync() {
  if (::fsync(static_cast<int>(handle_)) != 0) return Error::fromSystem("sync", errno, path_);
  return {};
}

void File::startWriteBack() {
#ifdef SYNC_FILE_RANGE_WRITE
  (void)::sync_file_range(static_cast<int>(handle_), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

Error File::close() {
  if (!isOpen()) return {};
  int fd = static_cast<int>(handle_);
  handle_ = invalid;
  // The descriptor is gone even when close reports an error; never retry it.
  if (::close(fd) != 0 && errno != EINTR) return Error::fromSystem("close", errno, path_);
  return {};
}

}  // namespace tarro
