#pragma once
// The launcher's file-system seam: paths are UTF-8 text (wide at the Windows
// call), failures are system errors naming the operation and the path.
// What the launcher keeps for a player is private to the user: folders 0700,
// files 0600 (on Windows an owner-only access list). What a publisher
// publishes is meant to be read by a web server, and asks for that.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace tarro {

#ifdef _WIN32
inline constexpr char pathSeparator = '\\';
#else
inline constexpr char pathSeparator = '/';
#endif

// dir + separator + name; a separator already ending dir is not doubled.
std::string joinPath(std::string_view dir, std::string_view name);
// Everything before the last separator ("/" on Windows counts too); empty
// when there is none. The parent of a top-level entry is the root itself.
std::string parentPath(std::string_view path);

enum class FileKind { none, regular, directory, link, other };

// Who may read a file or folder that is created.
enum class NewFileAccess {
  ownerOnly,
  // What anything new in the folder gets (0666 or 0777 less the umask, on
  // Windows the folder's inherited access list): for files meant to be shared.
  folderDefault,
  // A release tree a web server serves under another account: folders 0755,
  // files 0644 whatever the umask; on Windows the inherited access list.
  published,
};

struct FileInfo {
  FileKind kind = FileKind::none;
  int64_t size = 0;
  // When the content was last written, in the system's own ticks, and which
  // file this is on its volume (0 when a lookup cannot tell): only compared
  // with another reading, never shown.
  int64_t modified = 0;
  uint64_t id = 0;
  uint64_t volume = 0;
  // When the file last changed in any way (content, size, times, names), in
  // the system's own ticks; unlike `modified` no program can set it back.
  // Only an open file reports it (0 from lookupPath on Windows).
  int64_t changed = 0;
  // The same file, not written since: a replacement has another id.
  bool sameAs(const FileInfo& o) const {
    return kind == o.kind && size == o.size && modified == o.modified && id == o.id &&
           volume == o.volume;
  }
  // The same file, not changed in any way since: a rewrite of the same size
  // within one tick of the modification clock (or with that time set back)
  // still moves the change time. Both readings from open files.
  bool untouchedSince(const FileInfo& o) const { return sameAs(o) && changed == o.changed; }
};

// Looks at the path itself: a link at its end is reported as a link, not
// followed. Nothing there (a missing parent included) is kind none, not an
// error; any other failed lookup is an error.
Result<FileInfo> lookupPath(const std::string& path);

// Creates the folder and its missing parents (0700). An existing folder is
// fine, and keeps its access; an existing non-folder is an error.
Error makeDirs(const std::string& path);
// The same with the given access for the folders it creates.
Error makeDirs(const std::string& path, NewFileAccess access);

// The whole content of a file.
Result<std::string> readFile(const std::string& path);

Error removeFile(const std::string& path);

// Cuts an existing file to exactly `size` bytes (never follows a link at
// the end of the path on Windows, like every open here).
Error truncateFile(const std::string& path, int64_t size);

// True when the error says that the name is already taken (a create-new
// open, a folder creation).
bool alreadyExists(const Error& e);

// An open file. Closed on destruction (errors then ignored); close() reports
// them. Readers share the file for reading, writing and deletion, so an
// atomic replacement of the path never waits for them.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // A file that must not exist yet, owner-only; fails when the name is taken.
  static Result<File> createNew(const std::string& path);
  // A file that must not exist yet, with the access any new file in its
  // folder gets (the folder's inherited access list; 0666 less the umask).
  static Result<File> createNewPlain(const std::string& path);
  // A file that must not exist yet, with the given access.
  static Result<File> createNew(const std::string& path, NewFileAccess access);
  // Creates the file (owner-only) or cuts an existing one to length 0.
  static Result<File> createOrTruncate(const std::string& path);
  // Writes go to the end of the file, which is created (owner-only) when
  // missing. Others may read, rename or delete it meanwhile.
  static Result<File> openAppend(const std::string& path);
  static Result<File> openRead(const std::string& path);
  // Like openRead, but a link at the end of the path is refused rather than
  // followed, and opening never blocks on a device or pipe.
  static Result<File> openReadNoFollow(const std::string& path);

  // Kind and size of what is open (no new lookup of the path).
  Result<FileInfo> info() const;
  // Up to size bytes; 0 at the end of the file.
  Result<size_t> read(void* buffer, size_t size);
  // Up to size bytes from the given offset, whatever has been read before;
  // 0 at or past the end.
  Result<size_t> readAt(int64_t offset, void* buffer, size_t size);
  Error writeAll(std::string_view data);
  // Flushes the content to stable storage.
  Error sync();
  // Asks the system to start writing what has been written so far to the
  // disk, without waiting for it, so that the disk works while the writer
  // goes on and a later sync() finds little left. Only a hint: where the
  // system has no such request (Windows writes back on its own) it does
  // nothing, and a failure shows at sync().
  void startWriteBack();
  Error close();
  bool isOpen() const { return handle_ != invalid; }
  const std::string& path() const { return path_; }

 private:
  static constexpr intptr_t invalid = -1;
  File(intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  static Result<File> open(const std::string& path, int mode);
  intptr_t handle_ = invalid;  // file descriptor, or HANDLE on Windows
  std::string path_;
};

}  // namespace tarro
