/*
 * Exercises the store's atomic write and its file check against what POSIX itself enforces: modes,
 * a file-size limit, a read-only folder, links and FIFOs. Tests work in a `TempDir` of their own
 * and then look at the disk through the helpers below. The umask, the signal handler and the size
 * limit belong to the whole process, so they are put back right after the write and before its
 * result is checked.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

TEST(AtomicBytesPosix, OwnerOnlyFilesAndFolders) {
  TempDir dir;
  mode_t old = ::umask(0);  // the modes must not depend on the caller's umask
  Error e = atomicBytes(dir.str("a/b/key.json"), "secret");
  ::umask(old);
  ASSERT_FALSE(e) << e.message();
  EXPECT_EQ(modeOf(dir.path() / "a"), 0700u);
  EXPECT_EQ(modeOf(dir.path() / "a" / "b"), 0700u);
  EXPECT_EQ(modeOf(dir.path() / "a" / "b" / "key.json"), 0600u);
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

TEST(AtomicBytesPosix, UnwritableFolderLeavesTheOldFile) {
  TempDir dir;
  fs::create_directories(dir.path() / "ro");
  test::writeFile(dir.path() / "ro" / "state.json", "old");
  // Read and execute remain, so the old file can still be read and the folder listed below, but no
  // entry can be created or replaced.
  fs::permissions(dir.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  // Root passes this check despite the mode bits, and the write would then succeed.
  if (::access((dir.path() / "ro").c_str(), W_OK) == 0) {
    GTEST_SKIP() << "permissions do not bind this user";
  }
  EXPECT_TRUE(atomicBytes(dir.str("ro/state.json"), "new"));
  EXPECT_EQ(test::readFile(dir.path() / "ro" / "state.json"), "old");
  EXPECT_FALSE(hasPending(dir.path() / "ro"));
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
