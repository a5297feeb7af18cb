// A full disk during an update: the install root lives on a small tmpfs
// mounted by the test. Wherever the disk fills, up to the last write that
// makes the new build active, the update must fail with the reason "disk",
// keep the old build working and leave no temporary files behind.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "support/release_fixture.h"
#include "support/release_server.h"
#include "support/temp_dir.h"
#include "support/update_site.h"
#include "ui/reason.h"
#include "update/install/store.h"
#include "update/updater.h"

namespace tarro {
namespace {

namespace fs = std::filesystem;
using test::ReleaseFile;
using test::ReleaseFixture;
using test::ReleaseServer;

std::string filler(size_t size, char seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + (i * 31 + i / 251) % 53);
  return s;
}

class DiskFull : public test::UpdateSiteTest {
 protected:
  void SetUp() override {
    mountPoint = tmp.path() / "small disk";
    fs::create_directories(mountPoint);
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=2m,mode=0700") != 0) {
      GTEST_SKIP() << "cannot mount a 2 MiB tmpfs here (" << std::strerror(errno)
                   << "); the full-disk cases need root and mount rights";
    }
    mounted = true;
    ASSERT_NO_FATAL_FAILURE(startUpdater(test::u8string(mountPoint / "Launcher root")));
    // The builds are plain bytes; the probe has its own tests.
    u.Probe = nullptr;
  }

  void TearDown() override {
    server.reset();
    if (mounted) {
      EXPECT_EQ(umount2(mountPoint.c_str(), MNT_DETACH), 0) << std::strerror(errno);
    }
  }

  // tmpfs hands out whole pages; folders and empty files take none.
  static size_t pageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
  static size_t pagesOf(const std::string& bytes) {
    return (bytes.size() + pageSize() - 1) / pageSize();
  }
  static size_t pagesOf(const std::vector<ReleaseFile>& files) {
    size_t pages = 0;
    for (const ReleaseFile& f : files) pages += pagesOf(f.bytes);
    return pages;
  }
  size_t freePages() const {
    struct statvfs st {};
    if (statvfs(mountPoint.c_str(), &st) != 0) return 0;
    return static_cast<size_t>(st.f_bavail) * st.f_frsize / pageSize();
  }

  // `files` with the last one grown so that the build, with its release.json,
  // takes exactly the pages free now. One byte short of whole pages: a part
  // page costs a whole one.
  Result<std::vector<ReleaseFile>> fillFreePages(std::vector<ReleaseFile> files,
                                                 int64_t generation) const {
    const size_t free = freePages();
    ReleaseFile& last = files.back();
    // release.json grows with the sizes it lists; a few rounds settle it.
    for (int round = 0; round < 4; ++round) {
      const size_t envelope =
          pagesOf(ReleaseFixture(files, "launcher", generation, "2.0").envelope());
      const size_t others = pagesOf(files) - pagesOf(last.bytes);
      if (free < envelope + others + 1) return fail("the disk is already too full");
      const size_t want = free - envelope - others;
      if (pagesOf(last.bytes) == want && !last.bytes.empty()) return files;
      last.bytes = filler(want * pageSize() - 1, 'f');
    }
    return fail("release.json does not settle");
  }

  std::vector<std::string> leftovers() const { return test::installLeftovers(root); }

  fs::path mountPoint;
  bool mounted = false;
};

TEST_F(DiskFull, UpdateThatDoesNotFitKeepsTheOldBuild) {
  const size_t KiB = 1024;
  // 700 KiB installed; 1.3 MiB left for the update.
  const std::string exe = filler(600 * KiB, 'a');
  ReleaseFixture v1({{"TarroMerund.exe", exe}, {"tarromerund.pck", filler(100 * KiB, 'b')}},
                    "launcher", 1, "1.0");
  publish(v1);
  auto installed = update();
  ASSERT_TRUE(installed.has_value()) << installed.error().message();

  struct Row {
    const char* name;
    std::vector<ReleaseFile> files;
    // The last file is sized when the row runs so that the new build takes
    // every page still free: the disk fills exactly when state.json is
    // written, after the build was moved into its version folder.
    bool fillsBeforeTheStateWrite = false;
  };
  const Row rows[] = {
      // The unchanged executable is copied (600 KiB), then the new pack
      // runs out of room while it downloads.
      {"during a download",
       {{"TarroMerund.exe", exe}, {"tarromerund.pck", filler(900 * KiB, 'c')}}},
      // A large new file arrives first; copying the executable then fails.
      {"during a copy",
       {{"data/music.bin", filler(1000 * KiB, 'd')},
        {"TarroMerund.exe", exe},
        {"tarromerund.pck", filler(4 * KiB, 'e')}}},
      {"during the state write", {{"TarroMerund.exe", exe}, {"tarromerund.pck", ""}}, true},
  };
  int64_t generation = 2;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<ReleaseFile> files = row.files;
    if (row.fillsBeforeTheStateWrite) {
      // A copy that failed first stops the download beside it, which keeps
      // its verified bytes for a resume; the next install removes them as
      // soon as it starts (this release does not list that file), which
      // would free pages the sizing below counts as taken.
      fs::remove_all(test::u8path(InstallLayout(root).partials()));
      auto sized = fillFreePages(files, generation);
      ASSERT_TRUE(sized.has_value()) << sized.error().message();
      files = std::move(*sized);
    }
    ReleaseFixture next(files, "launcher", generation++, "2.0");
    publish(next);
    // The manifest fetch records the higher generation; from then on the
    // failed install must not change state.json.
    auto manifest = u.fetchManifest(Context());
    ASSERT_TRUE(manifest.has_value()) << manifest.error().message();
    const std::string stateBefore = readFile(joinPath(root, "state.json")).value_or("?");
    if (row.fillsBeforeTheStateWrite) {
      ASSERT_EQ(freePages(), pagesOf(next.envelope()) + pagesOf(files)) << "not sized to fill";
    }

    auto result = u.install(Context(), manifest->bytes, manifest->release);
    ASSERT_FALSE(result.has_value()) << "the update fitted";
    // The reason the update worker shows.
    EXPECT_EQ(classifyError(result.error()), Reason::disk)
        << result.error().message() << " (code " << result.error().systemCode() << ")";
    auto now = u.current();
    ASSERT_TRUE(now.has_value()) << now.error().message();
    EXPECT_EQ(*now, *installed);
    InstallState s = u.state();
    EXPECT_EQ(s.Active, gameID(v1.release));
    EXPECT_EQ(s.Previous, "");
    EXPECT_EQ(readFile(joinPath(root, "state.json")).value_or("!"), stateBefore);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    // Only a failure at the state write has moved the new build into place;
    // it waits there, inactive, for the next attempt.
    EXPECT_EQ(fs::is_directory(test::u8path(u.Layout.versionDir(gameID(next.release)))),
              row.fillsBeforeTheStateWrite);
  }
}

}  // namespace
}  // namespace tarro
