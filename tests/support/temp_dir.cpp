/*
 * Gives tests a throwaway folder, whole-file reads and writes, symbolic links and a file held
 * open. Paths cross between UTF-8 text and the native form through u8path and u8string, which the
 * other helpers use for names and error messages. Setup failures throw, while the cleanup of the
 * folder ignores file system errors. HeldFile has one implementation for Windows and one for
 * POSIX, with the same behaviour when released twice.
 */
#include "support/temp_dir.h"

#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tarro::test {

std::filesystem::path u8path(const std::string& utf8) {
  // Going through char8_t makes the path read the bytes as UTF-8; on Windows a plain std::string
  // would be taken in the process's code page.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string u8string(const std::filesystem::path& p) {
  auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  path_ = base / u8path("Tarro test Žofia čítač " + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken rights away from the folder, which would block deleting its entries.
  // Only the top folder gets them back, not those below it.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::str(const std::string& name) const {
  // Joining an empty name would add a trailing separator, so the folder's own path is returned as
  // it is.
  return u8string(name.empty() ? path_ : path_ / u8path(name));
}

std::string readFile(const std::filesystem::path& p) {
  // Binary mode keeps line endings as stored, so Windows does not turn CRLF into LF.
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + u8string(p));
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& p, std::string_view data) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + u8string(p));
}

// A relative target is stored as given and resolves from the link's folder, not the current one.
// Windows has separate file and folder links, hence the flag.
void makeLink(const std::filesystem::path& link, const std::filesystem::path& target, bool folder) {
#ifdef _WIN32
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (folder) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            "CreateSymbolicLinkW " + u8string(link));
  }
#else
  if (folder) {
    std::filesystem::create_directory_symlink(target, link);
  } else {
    std::filesystem::create_symlink(target, link);
  }
#endif
}

#ifdef _WIN32
HeldFile::HeldFile(const std::filesystem::path& p) {
  // Since writing is not shared, this also fails while another handle has the file open for
  // writing.
  HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot hold " + u8string(p));
  handle_ = h;
}

HeldFile::~HeldFile() { release(); }

// Each read names its own offset, so every call starts at byte 0. A file of 100000 bytes arrives
// as 65536 bytes, then 34464 from offset 65536.
std::string HeldFile::read() const {
  std::string out;
  char buffer[65536];
  OVERLAPPED at{};
  DWORD n = 0;
  while (ReadFile(static_cast<HANDLE>(handle_), buffer, sizeof buffer, &n, &at) && n > 0) {
    out.append(buffer, n);
    const uint64_t next = out.size();
    at = OVERLAPPED{};
    at.Offset = static_cast<DWORD>(next);
    // The offset is split into two 32-bit halves: at 4294967296 bytes Offset is 0 and OffsetHigh
    // is 1.
    at.OffsetHigh = static_cast<DWORD>(next >> 32);
  }
  return out;
}

void HeldFile::release() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
  // Cleared so that the destructor does not close the handle again after an explicit release.
  handle_ = nullptr;
}
#else
HeldFile::HeldFile(const std::filesystem::path& p) {
  // O_CLOEXEC keeps programs the test starts from inheriting the descriptor and holding the file
  // past release().
  fd_ = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("cannot hold " + u8string(p));
}

HeldFile::~HeldFile() { release(); }

std::string HeldFile::read() const {
  std::string out;
  char buffer[65536];
  // The bytes gathered so far are the next offset, and pread leaves the descriptor's own position
  // alone.
  for (ssize_t n; (n = ::pread(fd_, buffer, sizeof buffer, static_cast<off_t>(out.size()))) > 0;) {
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

void HeldFile::release() {
  // 0 is a valid descriptor, so -1 marks that nothing is held.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}
#endif

}  // namespace tarro::test
