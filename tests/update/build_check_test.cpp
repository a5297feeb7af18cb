// The full check of an installed build gives the same answer whichever way
// it is spread over threads, reads each byte once when the build is intact,
// and stops reading soon after it meets a damaged file.
#include "update/install/build_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/fs.h"
#include "support/fake_http.h"
#include "support/names.h"
#include "support/release_fixture.h"
#include "support/temp_dir.h"
#include "update/install/store.h"
#include "update/updater.h"

namespace tarro {
namespace {

namespace fs = std::filesystem;

const std::string kManifestURL = "https://releases.example.test/launcher/stable.json";
constexpr size_t kSmall = 256 * 1024;
constexpr size_t kLarge = 1024 * 1024;
constexpr int kSmallFiles = 60;  // a release holds at most 64 files

std::string pattern(size_t size, char seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 131 + (i >> 12));
  return s;
}

bool makeLink(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
  // Without developer mode only the unprivileged flag lets a user make one.
  return CreateSymbolicLinkW(link.c_str(), target.c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
#else
  std::error_code ec;
  fs::create_symlink(target, link, ec);
  return !ec;
#endif
}

// Many small files and one pack four times their size, listed last: a check
// that starts with the largest file meets it first.
std::vector<test::ReleaseFile> manyFiles() {
  std::vector<test::ReleaseFile> files{{"TarroMerund.exe", "game executable"}};
  for (int i = 0; i < kSmallFiles; ++i) {
    files.push_back({"data/part " + std::to_string(i) + ".bin", pattern(kSmall, char(i))});
  }
  files.push_back({"tarromerund.pck", pattern(kLarge, 'p')});
  return files;
}

class BuildCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildSettings settings{kManifestURL, test::testKey().publicKeyHex, "1.0.10", "false"};
    auto made =
        newUpdater(tmp.str("Launcher root"), settings, std::make_shared<test::FakeHttpClient>());
    ASSERT_TRUE(made.has_value()) << made.error().message();
    u = *made;
    id = gameID(fixture.release);
    for (const Asset& a : fixture.release.Game.Files) total += a.Size;
    layOut();
  }

  void layOut() {
    for (const Asset& a : fixture.release.Game.Files) {
      test::writeFile(place(a.Path), fixture.content.at(a.SHA256));
    }
    test::writeFile(place("release.json"), fixture.envelope());
  }

  // Undoes what any case below did to the build.
  void restore() {
    for (const char* path : {"tarromerund.pck", "data/part 7.bin", "moved.bin"}) {
      fs::remove_all(place(path));
    }
    for (const Asset& a : fixture.release.Game.Files) {
      if (a.Path == "tarromerund.pck" || a.Path == "data/part 7.bin") {
        test::writeFile(place(a.Path), fixture.content.at(a.SHA256));
      }
    }
  }

  fs::path place(const std::string& path) {
    return test::u8path(u.Layout.versionDir(id)) / test::u8path(path);
  }

  test::TempDir tmp;
  test::ReleaseFixture fixture{manyFiles()};
  Updater u;
  std::string id;
  int64_t total = 0;
};

TEST_F(BuildCheckTest, SameAnswerSerialAndParallel) {
  const std::string entry = joinPath(u.Layout.versionDir(id), "TarroMerund.exe");
  const std::string damagedText = "installed file verification failed";
  struct Case {
    const char* name;
    std::function<bool()> change;  // false: not possible here
    bool intact;
  } cases[] = {
      {"intact", [] { return true; }, true},
      {"one damaged among many",
       [this] {
         std::string bytes = pattern(kLarge, 'p');
         bytes[kLarge / 2] ^= 1;
         test::writeFile(place("tarromerund.pck"), bytes);
         return true;
       },
       false},
      {"missing", [this] { return fs::remove(place("data/part 7.bin")); }, false},
      {"replaced by a folder",
       [this] {
         fs::remove(place("data/part 7.bin"));
         return fs::create_directory(place("data/part 7.bin"));
       },
       false},
      {"link to the right content",
       [this] {
         fs::rename(place("data/part 7.bin"), place("moved.bin"));
         return makeLink(place("moved.bin"), place("data/part 7.bin"));
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restore();
    if (!c.change()) {
      ADD_FAILURE() << "cannot make this case on this system";
      continue;
    }
    for (unsigned threads : {1u, 2u, 4u, 0u}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      std::atomic<int64_t> hashed{0};
      auto result = u.verifiedVersion(id, {.threads = threads, .hashed = &hashed});
      if (c.intact) {
        ASSERT_TRUE(result.has_value()) << result.error().message();
        EXPECT_EQ(*result, entry);
        EXPECT_EQ(hashed.load(), total) << "every byte is read exactly once";
      } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), damagedText);
        if (threads == 1) {
          // Largest first: the damaged pack is the only file read; a missing,
          // folder or link entry is seen before any byte is read.
          EXPECT_EQ(hashed.load(),
                    std::string(c.name) == "one damaged among many" ? int64_t{kLarge} : 0);
        } else if (threads == 2) {
          // The other thread gives up at its next read. Reading half the build
          // first, it would have outrun the damaged file's reader 7 to 1.
          EXPECT_LT(hashed.load(), total / 2);
        }
      }
    }
  }
}

TEST_F(BuildCheckTest, CurrentReportsBytesVerifiedOutOfTheBuild) {
  std::mutex m;
  std::vector<Progress> reports;
  u.Reports.Notify = [&](const Progress& p) {
    std::lock_guard lock(m);
    reports.push_back(p);
  };
  ASSERT_FALSE(u.writeState({id, "", 1, ""}));
  auto build = u.currentBuild();
  ASSERT_TRUE(build.has_value()) << build.error().message();
  EXPECT_EQ(build->identity, id);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front().Done, 0);
  int64_t last = 0;
  for (const Progress& p : reports) {
    EXPECT_EQ(p.Phase, Phase::verifying);
    EXPECT_EQ(p.Total, total);
    EXPECT_GE(p.Done, last);
    last = p.Done;
  }
  EXPECT_EQ(reports.back().Done, total);
}

TEST_F(BuildCheckTest, InstallTrustsTheCheckMadeEarlierInTheRun) {
  ASSERT_FALSE(u.writeState({id, "", 1, ""}));
  auto build = u.currentBuild();
  ASSERT_TRUE(build.has_value()) << build.error().message();
  // Damage after the check shows which installs read the build again: the
  // one told of the run's check does not, any other does and rebuilds.
  test::writeFile(place("data/part 3.bin"), "damaged");
  auto trusted = u.install(Context(), fixture.envelope(), fixture.release, &*build);
  ASSERT_TRUE(trusted.has_value()) << trusted.error().message();
  EXPECT_EQ(*trusted, build->entry);
  auto fresh = u.install(Context(), fixture.envelope(), fixture.release);
  EXPECT_FALSE(fresh.has_value()) << "the damaged file must be fetched again";
}

}  // namespace
}  // namespace tarro

namespace tarro {
namespace {

// Files whose bytes were hashed on their way in are taken on that hash only
// while they are still the very files placed; a file moved over one of them
// is read and judged.
TEST_F(BuildCheckTest, FilesHashedOnTheWayInAreReadOnlyWhenReplaced) {
  std::vector<PlacedAsset> files;
  for (const Asset& a : fixture.release.Game.Files) {
    files.push_back({test::u8string(place(a.Path)), &a});
  }
  struct Case {
    const char* name;
    std::function<void()> change;
    bool intact;
    int64_t read;  // bytes hashed
  };
  const Case cases[] = {
      {"untouched", [] {}, true, 0},
      {"another file with the same bytes moved in",
       [&] {
         test::writeFile(place("moved.bin"), pattern(kLarge, 'p'));
         fs::rename(place("moved.bin"), place("tarromerund.pck"));
       },
       true, static_cast<int64_t>(kLarge)},
      {"another file of the same size moved in",
       [&] {
         std::string bytes = pattern(kLarge, 'p');
         bytes[10] ^= 1;
         test::writeFile(place("moved.bin"), bytes);
         fs::rename(place("moved.bin"), place("tarromerund.pck"));
       },
       false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restore();
    std::vector<FileInfo> placed;
    for (const PlacedAsset& f : files) {
      auto file = File::openReadNoFollow(f.path);
      ASSERT_TRUE(file.has_value());
      placed.push_back(file->info().value_or(FileInfo{}));
    }
    c.change();
    std::atomic<int64_t> hashed{0};
    auto intact = checkFiles(files, {.hashed = &hashed, .known = &placed});
    ASSERT_TRUE(intact.has_value()) << intact.error().message();
    EXPECT_EQ(*intact, c.intact);
    if (c.read >= 0) {
      EXPECT_EQ(hashed.load(), c.read);
    }
  }
}

// A check the player's close cuts short says nothing about the build: it
// ends with the cancellation, never with a verdict that would switch builds.
TEST_F(BuildCheckTest, ACancelledCheckJudgesNothing) {
  ASSERT_FALSE(u.writeState({id, "", 1, ""}));
  const std::string before = test::readFile(test::u8path(joinPath(u.Layout.root(), "state.json")));
  Context ctx = Context().withCancel();
  std::atomic<int64_t> hashed{0};
  std::vector<PlacedAsset> files;
  for (const Asset& a : fixture.release.Game.Files) {
    files.push_back({test::u8string(place(a.Path)), &a});
  }
  BuildCheck check{
      .progress = [&](int64_t, int64_t) { ctx.cancel(); }, .hashed = &hashed, .ctx = ctx};
  auto intact = checkFiles(files, check);
  ASSERT_FALSE(intact.has_value());
  EXPECT_TRUE(intact.error().is(ErrorKind::canceled)) << intact.error().message();
  EXPECT_LT(hashed.load(), total);

  u.Reports.Notify = [&](const Progress&) { ctx.cancel(); };
  auto build = u.currentBuild(ctx);
  ASSERT_FALSE(build.has_value());
  EXPECT_TRUE(build.error().is(ErrorKind::canceled)) << build.error().message();
  EXPECT_EQ(test::readFile(test::u8path(joinPath(u.Layout.root(), "state.json"))), before);
}

}  // namespace
}  // namespace tarro
