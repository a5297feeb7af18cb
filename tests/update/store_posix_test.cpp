#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "update/install/store.h"
#include "update/release/crypto.h"

namespace tarro {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// `lstat` reports on a link itself and not on its target. The mask drops the file type, so a
// regular file stored as 0100600 compares as 0600, while setuid, setgid and sticky bits would
// still show.
mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

bool hasPending(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with(".pending-")) return true;
  }
  return false;
}

// What the launcher keeps is its owner's whatever the umask; what a
// publisher publishes is readable by a web server's account whatever the
// umask; a shared file gets what the umask leaves.
TEST(AtomicBytesPosix, FilesAndFoldersForEachAccess) {
  struct Row {
    const char* name;
    NewFileAccess access;
    mode_t umask, folder, file;
  };
  const Row rows[] = {
      {"owner only, open umask", NewFileAccess::ownerOnly, 0, 0700, 0600},
      {"owner only, usual umask", NewFileAccess::ownerOnly, 022, 0700, 0600},
      {"published, open umask", NewFileAccess::published, 0, 0755, 0644},
      {"published, private umask", NewFileAccess::published, 077, 0755, 0644},
      {"folder default, usual umask", NewFileAccess::folderDefault, 022, 0755, 0644},
      {"folder default, private umask", NewFileAccess::folderDefault, 077, 0700, 0600},
  };
  TempDir dir;
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path top = dir.path() / std::to_string(n++);
    mode_t old = ::umask(row.umask);
    Error e = atomicBytes((top / "a" / "b" / "file.json").string(), "content", row.access);
    ::umask(old);
    ASSERT_FALSE(e) << e.message();
    EXPECT_EQ(modeOf(top / "a"), row.folder);
    EXPECT_EQ(modeOf(top / "a" / "b"), row.folder);
    EXPECT_EQ(modeOf(top / "a" / "b" / "file.json"), row.file);
  }
}

// A real full disk, as far as this process is concerned: writes past the
// file-size limit fail with EFBIG instead of raising SIGXFSZ.
TEST(AtomicBytesPosix, FullDiskLeavesTheOldFile) {
  TempDir dir;
  std::string path = dir.str("news.json");
  test::writeFile(dir.path() / "news.json", "old");
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  // Only the soft limit drops; the hard limit stays, so the process may raise it again afterwards.
  // The 100000 bytes cross 4096 part way through the write.
  limited.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  Error e = atomicBytes(path, std::string(100000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(e.systemCode(), EFBIG) << e.message();
  EXPECT_EQ(test::readFile(dir.path() / "news.json"), "old");
  EXPECT_FALSE(hasPending(dir.path()));
}

// A folder the writer may enter but not write to. Permissions do not bind
// root, and the tests run as root on CI: there the write is made by a child
// that has given root up, so the folder's mode is what refuses it, as it
// refuses any player's account.
TEST(AtomicBytesPosix, UnwritableFolderLeavesTheOldFile) {
  TempDir dir;
  const fs::path ro = dir.path() / "ro";
  fs::create_directories(ro);
  test::writeFile(ro / "state.json", "old");
  fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  enum Outcome { refused = 0, cannotDropRoot, cannotEnter, mayWrite, written, otherError };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0) {
      const gid_t nogroup = 65534;
      const uid_t nobody = 65534;
      if (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(nobody) != 0) {
        ::_exit(cannotDropRoot);
      }
    }
    if (::access(ro.c_str(), R_OK | X_OK) != 0) ::_exit(cannotEnter);
    if (::access(ro.c_str(), W_OK) == 0) ::_exit(mayWrite);
    Error e = atomicBytes(dir.str("ro/state.json"), "new");
    ::_exit(!e ? written : e.systemCode() == EACCES ? refused : otherError);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  const char* what[] = {
      "refused", "cannot give up root",        "cannot enter the folder", "may write the folder",
      "written", "failed, but not with EACCES"};
  const int outcome = WEXITSTATUS(status);
  EXPECT_EQ(outcome, refused) << (outcome < 6 ? what[outcome] : "?");
  EXPECT_EQ(test::readFile(ro / "state.json"), "old");
  EXPECT_FALSE(hasPending(ro));
}

TEST(ValidFilePosix, LinksAndDevicesAreNotFiles) {
  TempDir dir;
  test::writeFile(dir.path() / "real.pck", "content");
  fs::create_symlink(dir.path() / "real.pck", dir.path() / "link.pck");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.pck").c_str(), 0600), 0);
  // Size 7 and the digest both match the content behind the link, so only the kind of file can
  // make the check fail.
  Asset asset{"real.pck", "files/x/real.pck", sha256Hex("content"), 7};
  EXPECT_TRUE(validFile(dir.str("real.pck"), asset));
  EXPECT_FALSE(validFile(dir.str("link.pck"), asset));
  EXPECT_FALSE(validFile(dir.str("fifo.pck"), asset));  // and does not hang waiting for a writer
}

}  // namespace
}  // namespace tarro
