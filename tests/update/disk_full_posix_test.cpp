// A full disk during an update: the install root lives on a small tmpfs
// mounted by the test. The update must fail with an error the failure
// classifier reads as a full disk, keep the old build working and leave no
// temporary files behind.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/system_error.h"
#include "support/release_fixture.h"
#include "support/release_server.h"
#include "support/temp_dir.h"
#include "update/store.h"
#include "update/updater.h"

namespace tarro {
namespace {

namespace fs = std::filesystem;
using test::ReleaseFile;
using test::ReleaseFixture;
using test::ReleaseServer;

const std::string kManifestPath = "/launcher/stable.json";

std::string filler(size_t size, char seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + (i * 31 + i / 251) % 53);
  return s;
}

class DiskFull : public ::testing::Test {
 protected:
  void SetUp() override {
    mountPoint = tmp.path() / "small disk";
    fs::create_directories(mountPoint);
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=2m,mode=0700") != 0) {
      GTEST_SKIP() << "cannot mount a 2 MiB tmpfs here (" << std::strerror(errno)
                   << "); the full-disk cases need root and mount rights";
    }
    mounted = true;
    site = tmp.path() / "site";
    fs::create_directories(site);
    server = std::make_unique<ReleaseServer>(site);
    root = test::u8string(mountPoint / "Launcher root");
    BuildSettings settings{server->url(kManifestPath), test::testKey().publicKeyHex, "1.0.10",
                           "true"};
    auto made = newUpdater(root, settings);
    ASSERT_TRUE(made.has_value()) << made.error().message();
    u = *made;
    // The builds are plain bytes; the probe has its own tests.
    u.Probe = nullptr;
  }

  void TearDown() override {
    server.reset();
    if (mounted) {
      EXPECT_EQ(umount2(mountPoint.c_str(), MNT_DETACH), 0) << std::strerror(errno);
    }
  }

  void publish(const ReleaseFixture& f) {
    fs::remove_all(site / "launcher");
    f.writeTree(site);
  }

  Result<std::string> update() {
    auto m = u.fetchManifest(Context());
    if (!m) return fail(m.error());
    return u.install(Context(), m->bytes, m->release);
  }

  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(test::u8path(root))) {
      std::string name = test::u8string(e.path().filename());
      if (name.starts_with(".install-") || name.ends_with(".part") ||
          name.starts_with(".pending-")) {
        out.push_back(name);
      }
    }
    return out;
  }

  test::TempDir tmp;
  fs::path mountPoint;
  bool mounted = false;
  fs::path site;
  std::unique_ptr<ReleaseServer> server;
  std::string root;
  Updater u;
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
  };
  const std::string stateBefore = readFile(joinPath(root, "state.json")).value_or("?");
  int64_t generation = 2;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ReleaseFixture next(row.files, "launcher", generation++, "2.0");
    publish(next);
    auto result = update();
    ASSERT_FALSE(result.has_value()) << "the update fitted";
    EXPECT_EQ(systemReason(result.error().systemCode()), SystemReason::disk)
        << result.error().message() << " (code " << result.error().systemCode() << ")";
    auto now = u.current();
    ASSERT_TRUE(now.has_value()) << now.error().message();
    EXPECT_EQ(*now, *installed);
    InstallState s = u.state();
    EXPECT_EQ(s.Active, gameID(v1.release));
    EXPECT_EQ(s.Previous, "");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace tarro
