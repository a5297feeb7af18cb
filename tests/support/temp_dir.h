#pragma once
// A fresh folder per test whose path has spaces and non-ASCII letters, as a
// player's profile folder does. Removed when the fixture ends.
#include <filesystem>
#include <string>

namespace tarro::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // UTF-8 text of path() / name.
  std::string str(const std::string& name = "") const;

 private:
  std::filesystem::path path_;
};

// Whole-file helpers for fixtures (UTF-8 paths, wide on Windows).
std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, std::string_view data);
std::filesystem::path u8path(const std::string& utf8);
// A symbolic link at `link` to `target` (a folder link when `folder`). On
// Windows through the system call itself: MinGW's std::filesystem makes none.
void makeLink(const std::filesystem::path& link, const std::filesystem::path& target, bool folder);
std::string u8string(const std::filesystem::path& p);

// A file kept open for reading the way a virus scanner or a backup tool
// keeps it: on Windows sharing nothing but reading, so that the file can be
// neither replaced nor renamed while it is held. Throws when the file
// cannot be opened.
class HeldFile {
 public:
  explicit HeldFile(const std::filesystem::path& p);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // The whole file as this handle sees it.
  std::string read() const;
  // Lets go of the file; the end of the object does as well.
  void release();

 private:
#ifdef _WIN32
  void* handle_ = nullptr;  // HANDLE
#else
  int fd_ = -1;
#endif
};

}  // namespace tarro::test
