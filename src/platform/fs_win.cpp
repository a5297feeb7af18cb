/*
 * Carries out the operations of fs.h, and makeDirNew, with Win32 calls. A UTF-8 path first goes
 * through longPath, and when that gives no result the operation ends with ERROR_INVALID_NAME.
 * Private files and folders take their access list from OwnerOnly, whose init() must succeed
 * before attributes() goes to a create call; the other kinds pass null and inherit from their
 * folder. An open File keeps its HANDLE as an integer in handle_, which a move, close() or the
 * destructor gives up so that it is closed once.
 */
#include <windows.h>

#include <cstdint>
#include <vector>

#include "base/wide.h"
#include "platform/fs.h"
#include "platform/fs_open.h"
#include "platform/fs_tree.h"
#include "platform/full_path.h"

namespace tarro {

namespace {

HANDLE asHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Reads the thread's last error, so it must come straight after the failed call, before another
// system call can replace that value.
Error systemError(std::string_view op, const std::string& path) {
  return Error::fromSystem(op, static_cast<int>(GetLastError()), path);
}

// A zero character would silently cut the path short at the system call.

bool missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// The high half is widened before the shift, and the low half is unsigned, so its top bit does not
// spread: high 1 and low 5 give 4294967301.
int64_t joined(DWORD high, DWORD low) { return (static_cast<int64_t>(high) << 32) | low; }

// Counts of 100 nanoseconds, the unit of FILETIME.
int64_t ticks(const FILETIME& t) { return joined(t.dwHighDateTime, t.dwLowDateTime); }

FileKind kindOf(DWORD attributes) {
  // Comes first because a junction or a link to a folder carries the directory attribute as well,
  // and would otherwise be taken for a real folder.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FileKind::link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::directory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return FileKind::other;
  return FileKind::regular;
}

// A security descriptor granting the current user, and nobody else, full
// access: the Windows form of mode 0600 for files we create. Without it a
// file would inherit whatever its folder grants (a key file written to a
// shared folder would be readable by others).
class OwnerOnly {
 public:
  // Folders pass their entry on to what is created inside them without a
  // list of its own (files the game writes, say).
  Error init(bool folder = false) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      return Error::fromSystem("OpenProcessToken", static_cast<int>(GetLastError()));
    }
    DWORD size = 0;
    // Called without a buffer, this fails on purpose and only reports the number of bytes needed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    // Rounds up to whole 8-byte units, with one to spare when the size divides evenly: 44 bytes
    // give 6 units, or 48 bytes.
    user_.resize(size / sizeof(uint64_t) + 1);
    BOOL ok = GetTokenInformation(token, TokenUser, user_.data(),
                                  static_cast<DWORD>(user_.size() * sizeof(uint64_t)), &size);
    // Kept before CloseHandle, which may change the last error.
    DWORD code = GetLastError();
    CloseHandle(token);
    if (!ok) return Error::fromSystem("GetTokenInformation", static_cast<int>(code));
    // Points into user_, so that buffer must not be resized while the SID is in use.
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;

    // Room for the list header, one entry and the SID. The entry structure already includes the
    // first 4 bytes of the SID, so the sum is slightly generous: a SID of 28 bytes gives 8 + 12 +
    // 28 = 48.
    DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
    acl_.resize(aclSize / sizeof(uint64_t) + 1);
    PACL acl = reinterpret_cast<PACL>(acl_.data());
    // The steps depend on each other in this order: the list must exist before an entry is added,
    // and the descriptor before the list is attached. SE_DACL_PROTECTED keeps inheritable entries
    // of the parent folder from being merged in, which would let others in again.
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAceEx(acl, ACL_REVISION,
                               folder ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0,
                               FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      // The chain stops at the first call that fails, so the last error belongs to that call.
      return Error::fromSystem("InitializeAcl", static_cast<int>(GetLastError()));
    }
    // FALSE means that child processes do not inherit the handle created with these attributes.
    attributes_ = {sizeof attributes_, &descriptor_, FALSE};
    return {};
  }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  // attributes_ points to descriptor_, which points into acl_. The object must therefore stay in
  // place and alive until the create call has returned.
  std::vector<uint64_t> user_, acl_;  // uint64_t keeps the structures aligned
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

Error createOneDir(const std::string& path, NewFileAccess access) {
  auto w = longPath(path);
  if (!w) return Error::fromSystem("mkdir", ERROR_INVALID_NAME, path);
  DWORD attributes = GetFileAttributesW(w->c_str());
  // An existing folder is accepted as it is and keeps its access list.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  // Owner-only like the files: a folder inheriting its parent's list could
  // let other accounts add files to a build. Shared and published folders
  // take what their parent passes on, as anything made in Explorer would.
  OwnerOnly security;
  // Null asks the system for the default list, which comes from the parent folder's inheritable
  // entries.
  SECURITY_ATTRIBUTES* sa = nullptr;
  if (access == NewFileAccess::ownerOnly) {
    if (Error e = security.init(true)) return e;
    sa = security.attributes();
  }
  if (CreateDirectoryW(w->c_str(), sa)) return {};
  DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS) {
    // Somebody may have created the folder since the first look, which is fine. A file of that
    // name still ends in the error below.
    attributes = GetFileAttributesW(w->c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  }
  return Error::fromSystem("mkdir", static_cast<int>(code), path);
}

}  // namespace

Error makeDirNew(const std::string& path) {
  auto w = longPath(path);
  if (!w) return Error::fromSystem("mkdir", ERROR_INVALID_NAME, path);
  OwnerOnly security;
  if (Error e = security.init(true)) return e;
  // No look beforehand: CreateDirectoryW itself fails when the name is taken, whether by a file or
  // a folder, so of two callers only one succeeds.
  if (!CreateDirectoryW(w->c_str(), security.attributes())) return systemError("mkdir", path);
  return {};
}

Result<FileInfo> lookupPath(const std::string& path) {
  auto w = longPath(path);
  if (!w) return fail(Error::fromSystem("lstat", ERROR_INVALID_NAME, path));
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(w->c_str(), GetFileExInfoStandard, &data)) {
    if (missing(GetLastError())) return FileInfo{};
    return fail(systemError("lstat", path));
  }
  // The id, volume and change time keep their default of 0, as this query does not supply them.
  // Compare such a reading with another lookup, not with one from File::info(), which fills them
  // in.
  return FileInfo{kindOf(data.dwFileAttributes), joined(data.nFileSizeHigh, data.nFileSizeLow),
                  ticks(data.ftLastWriteTime)};
}

Error makeDirs(const std::string& path, NewFileAccess access) {
  Error e = createOneDir(path, access);
  // CreateDirectoryW gives this code when a parent is missing, and only then is climbing useful.
  // For "C:\a\b" without "a", the recursion creates "C:\a" and the last line tries "C:\a\b" again.
  if (!e || e.systemCode() != ERROR_PATH_NOT_FOUND) return e;
  std::string parent = parentPath(path);
  if (parent.empty() || parent == path) return e;
  if (Error pe = makeDirs(parent, access)) return pe;
  return createOneDir(path, access);
}

Error removeFile(const std::string& path) {
  auto w = longPath(path);
  if (!w) return Error::fromSystem("remove", ERROR_INVALID_NAME, path);
  if (!DeleteFileW(w->c_str())) return systemError("remove", path);
  return {};
}

bool alreadyExists(const Error& e) {
  // CreateFileW with CREATE_NEW reports the first code, CreateDirectoryW the second.
  return e.systemCode() == ERROR_FILE_EXISTS || e.systemCode() == ERROR_ALREADY_EXISTS;
}

File::~File() {
  if (isOpen()) CloseHandle(asHandle(handle_));
}

File::File(File&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = invalid;
}

File& File::operator=(File&& other) noexcept {
  // A self-move must not close the handle that it is meant to keep.
  if (this != &other) {
    if (isOpen()) CloseHandle(asHandle(handle_));
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = invalid;
  }
  return *this;
}

Result<File> File::open(const std::string& path, int mode) {
  auto w = longPath(path);
  if (!w) return fail(Error::fromSystem("open", ERROR_INVALID_NAME, path));
  // These starting values are what readMode uses unchanged; the branches below replace only what
  // differs for their mode.
  DWORD access = GENERIC_READ;
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  DWORD disposition = OPEN_EXISTING;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  // Declared outside the branches because sa points into it and must stay valid until CreateFileW.
  OwnerOnly security;
  SECURITY_ATTRIBUTES* sa = nullptr;
  if (mode == createNewMode || mode == truncateMode) {
    if (Error e = security.init()) return fail(e);
    sa = security.attributes();
    access = GENERIC_WRITE;
    // While the new file is open, others may read it but cannot open it for writing or deletion.
    share = FILE_SHARE_READ;
    disposition = mode == createNewMode ? CREATE_NEW : CREATE_ALWAYS;
  } else if (mode == createNewPlainMode || mode == createNewPublishedMode) {
    // No list of its own: the folder's inherited one, which for a release
    // tree lets the web server's account read it.
    access = GENERIC_WRITE;
    share = FILE_SHARE_READ;
    disposition = CREATE_NEW;
  } else if (mode == appendMode) {
    // The security descriptor only applies when the file is created.
    if (Error e = security.init()) return fail(e);
    sa = security.attributes();
    // Append access without general write access makes the system place each write at the end of
    // the file, wherever the end is by then. SYNCHRONIZE is what lets ordinary blocking calls wait
    // on the handle. Sharing stays as wide as for reading.
    access = FILE_APPEND_DATA | SYNCHRONIZE;
    disposition = OPEN_ALWAYS;
  } else if (mode == readNoFollowMode) {
    // Opens a reparse point itself instead of its target, so info() on this handle reports a link.
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  }
  HANDLE h = CreateFileW(w->c_str(), access, share, sa, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(systemError("open", path));
  return File(reinterpret_cast<intptr_t>(h), path);
}

Result<FileInfo> File::info() const {
  HANDLE h = asHandle(handle_);
  BY_HANDLE_FILE_INFORMATION data;
  // Asks the open handle, so the answer stays about this file even if its path has since been
  // given to another one.
  if (!GetFileInformationByHandle(h, &data)) return fail(systemError("stat", path_));
  FileKind kind =
      GetFileType(h) == FILE_TYPE_DISK ? kindOf(data.dwFileAttributes) : FileKind::other;
  // The change time is one more query on the open handle; a file system
  // that keeps none reports 0, which then compares equal to itself.
  FILE_BASIC_INFO basic{};
  int64_t changed = 0;
  if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
    changed = basic.ChangeTime.QuadPart;
  }
  return FileInfo{kind,
                  joined(data.nFileSizeHigh, data.nFileSizeLow),
                  ticks(data.ftLastWriteTime),
                  static_cast<uint64_t>(joined(data.nFileIndexHigh, data.nFileIndexLow)),
                  data.dwVolumeSerialNumber,
                  changed};
}

Result<size_t> File::readAt(int64_t offset, void* buffer, size_t size) {
  // ReadFile counts in 32 bits, and a plain cast of 0x100000000 would ask for 0 bytes, which looks
  // like the end of the file. Larger requests are cut to 0x40000000 and come back as a short read.
  DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  OVERLAPPED at{};
  // The offset travels in two 32-bit halves: 0x100000005 becomes Offset 5 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD n = 0;
  if (!ReadFile(asHandle(handle_), buffer, chunk, &n, &at)) {
    // With an explicit offset, a read that starts at or past the end fails with this code instead
    // of returning 0 bytes.
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    return fail(systemError("read", path_));
  }
  return static_cast<size_t>(n);
}

Error truncateFile(const std::string& path, int64_t size) {
  auto w = longPath(path);
  if (!w) return Error::fromSystem("truncate", ERROR_INVALID_NAME, path);
  // OPEN_EXISTING makes a missing file an error instead of creating an empty one.
  HANDLE h = CreateFileW(w->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return systemError("truncate", path);
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = size;
  Error e;
  if (!SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) {
    // Built before CloseHandle, which could otherwise replace the last error.
    e = systemError("truncate", path);
  }
  CloseHandle(h);
  return e;
}

Result<size_t> File::read(void* buffer, size_t size) {
  DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD n = 0;
  if (!ReadFile(asHandle(handle_), buffer, chunk, &n, nullptr)) {
    // On a pipe this means that the writing end is closed and everything has been read, so it
    // counts as the end of the data.
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
    return fail(systemError("read", path_));
  }
  return static_cast<size_t>(n);
}

Error File::writeAll(std::string_view data) {
  while (!data.empty()) {
    DWORD chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
    DWORD n = 0;
    if (!WriteFile(asHandle(handle_), data.data(), chunk, &n, nullptr)) {
      return systemError("write", path_);
    }
    // A write that succeeds but takes nothing would keep this loop running forever, so it becomes
    // an error.
    if (n == 0) return Error::fromSystem("write", ERROR_WRITE_FAULT, path_);
    data.remove_prefix(n);
  }
  return {};
}

Error File::sync() {
  if (!FlushFileBuffers(asHandle(handle_))) return systemError("sync", path_);
  return {};
}

void File::startWriteBack() {}

Error File::close() {
  if (!isOpen()) return {};
  HANDLE h = asHandle(handle_);
  // Cleared before the call, so that the destructor does not close the same value again, even when
  // CloseHandle fails.
  handle_ = invalid;
  if (!CloseHandle(h)) return systemError("close", path_);
  return {};
}

}  // namespace tarro
