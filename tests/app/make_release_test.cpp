#include "app/make_release.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "base/codec.h"
#include "support/release_fixture.h"
#include "support/temp_dir.h"
#include "update/release/crypto.h"
#include "update/release/json.h"
#include "update/release/release.h"
#include "update/transfer/chunk_index.h"

namespace tarro {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string bytes(size_t size, uint64_t seed) {
  std::string out(size, '\0');
  uint64_t x = seed;
  for (char& c : out) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    c = static_cast<char>(x >> 59);
  }
  return out;
}

struct BuildFolder {
  TempDir dir;
  std::string pack = bytes(1 << 20, 1);
  BuildFolder() {
    test::writeFile(dir.path() / "game" / "TarroMerund.exe", "game executable");
    test::writeFile(dir.path() / "game" / "TarroMerund.pck", pack);
    test::writeFile(dir.path() / "game" / test::u8path("Žofia data/日本 語.txt"), "text");
    test::writeFile(dir.path() / "launcher.exe", "launcher executable");
  }
  ReleaseBuild build() const {
    return {dir.str("game"),    dir.str("launcher.exe"), "1.2.3", "1.0.10", 4,
            dir.str("publish"), dir.str("release.json")};
  }
};

TEST(MakeRelease, WritesTheTreeAndTheDocument) {
  BuildFolder b;
  Error e = makeRelease(b.build());
  ASSERT_FALSE(e) << e.message();

  auto release = json::decode<Release>(test::readFile(b.dir.path() / "release.json"));
  ASSERT_TRUE(release) << release.error().message();
  EXPECT_EQ(release->Generation, 4);
  EXPECT_EQ(release->Game.Version, "1.2.3");
  EXPECT_EQ(release->LauncherVersion, "1.0.10");
  ASSERT_EQ(release->Game.Files.size(), 3u);
  // Sorted by path; every file served where its URL points, under its digest.
  EXPECT_EQ(release->Game.Files[0].Path, "TarroMerund.exe");
  EXPECT_EQ(release->Game.Files[1].Path, "TarroMerund.pck");
  EXPECT_EQ(release->Game.Files[2].Path, "Žofia data/日本 語.txt");
  EXPECT_EQ(release->Launcher.Path, "TarroMerundLauncher.exe");
  fs::path publish = b.dir.path() / "publish";
  for (const Asset* a : {&release->Game.Files[0], &release->Game.Files[1], &release->Game.Files[2],
                         &release->Launcher}) {
    SCOPED_TRACE(a->Path);
    EXPECT_EQ(a->URL, publishedAssetURL(a->SHA256, a->Path));
    std::string served = test::readFile(publish / test::u8path(a->URL));
    EXPECT_EQ(sha256Hex(served), a->SHA256);
    EXPECT_EQ(static_cast<int64_t>(served.size()), a->Size);
  }

  // Only the large file has an index; it matches its reference and the file.
  const Asset& pack = release->Game.Files[1];
  EXPECT_FALSE(release->Game.Files[0].ChunkIndex);
  EXPECT_FALSE(release->Launcher.ChunkIndex);
  ASSERT_TRUE(pack.ChunkIndex);
  std::string indexBytes = test::readFile(publish / test::u8path(chunkIndexURL(pack)));
  EXPECT_EQ(sha256Hex(indexBytes), pack.ChunkIndex->SHA256);
  EXPECT_EQ(static_cast<int64_t>(indexBytes.size()), pack.ChunkIndex->Size);
  auto index = decodeChunkIndex(indexBytes);
  ASSERT_TRUE(index) << index.error().message();
  EXPECT_EQ(index->fileSize, pack.Size);
  size_t at = 0;
  for (const ChunkEntry& c : index->chunks) {
    ASSERT_EQ(chunkDigest(b.pack.substr(at, c.size)), c.digest);
    at += c.size;
  }

  // The document passes the launcher's own rules once signed.
  auto verified = test::verifyingSource().verify(
      test::signEnvelope(test::readFile(b.dir.path() / "release.json")));
  EXPECT_TRUE(verified) << verified.error().message();

  // Publishing again into the same tree reuses what is there.
  EXPECT_FALSE(makeRelease(b.build()));
}

TEST(MakeRelease, Refusals) {
  struct Case {
    const char* name;
    std::function<void(BuildFolder&, ReleaseBuild&)> setUp;
    std::string error;  // the start of the message
  };
  const Case cases[] = {
      {"missing build folder",
       [](BuildFolder& b, ReleaseBuild& r) { r.buildFolder = b.dir.str("no such folder"); },
       "build folder not found: "},
      {"build folder is a file",
       [](BuildFolder& b, ReleaseBuild& r) { r.buildFolder = b.dir.str("launcher.exe"); },
       "build folder not found: "},
      {"unsafe file name",
       [](BuildFolder& b, ReleaseBuild&) { test::writeFile(b.dir.path() / "game" / "50%", "x"); },
       "unsafe file name: 50%"},
      {"reserved name",
       [](BuildFolder& b, ReleaseBuild&) {
         test::writeFile(b.dir.path() / "game" / "Release.json", "x");
       },
       "release.json is reserved: Release.json"},
      {"empty file",
       [](BuildFolder& b, ReleaseBuild&) { test::writeFile(b.dir.path() / "game" / "empty", ""); },
       "file size outside 1 byte to 2 GiB: empty"},
      {"no pack file",
       [](BuildFolder& b, ReleaseBuild&) { fs::remove(b.dir.path() / "game" / "TarroMerund.pck"); },
       "the build folder needs TarroMerund.exe and TarroMerund.pck"},
      {"missing launcher file",
       [](BuildFolder& b, ReleaseBuild& r) { r.launcherFile = b.dir.str("nothing.exe"); }, ""},
      {"no output", [](BuildFolder&, ReleaseBuild& r) { r.output.clear(); }, "missing output"},
      {"no publish folder", [](BuildFolder&, ReleaseBuild& r) { r.publishFolder.clear(); },
       "missing publish folder"},
      {"generation 0", [](BuildFolder&, ReleaseBuild& r) { r.generation = 0; },
       "generation must be at least 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildFolder b;
    ReleaseBuild r = b.build();
    c.setUp(b, r);
    Error e = makeRelease(r);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e.message().starts_with(c.error)) << e.message();
    EXPECT_FALSE(fs::exists(b.dir.path() / "release.json"));
  }
}

// Names Windows takes for one are refused before anything is published,
// naming the names. A Windows build folder cannot hold the rows that differ
// only in letter case; a Linux one can, and a launcher would then fail
// every install on Windows.
TEST(MakeRelease, RefusesNamesWindowsTakesForOne) {
  struct Case {
    std::vector<std::string> files;  // written in this order
    std::string error;
    bool windowsCanHold;
  };
  const Case cases[] = {
      {{"data/level.bin", "Data"},
       "a file and a folder differ only in letter case: Data, data/level.bin",
       false},
      {{"maps/forest", "Maps/Forest/deep/x.bin"},
       "a file and a folder differ only in letter case: Maps/Forest/deep/x.bin, maps/forest",
       false},
      {{"A.dat", "a.dat"}, "file names differ only in letter case: a.dat", false},
      {{"Release.json/x.bin"}, "release.json is reserved: Release.json/x.bin", true},
      // The alias first: on Windows the long name then takes another one.
      {{"LONGFI~1.DAT", "longfilename.dat"},
       "name shaped like a Windows short name (a ~ in 8.3 characters): LONGFI~1.DAT",
       true},
      {{"levels/LONG~0L0/x.bin"},
       "name shaped like a Windows short name (a ~ in 8.3 characters): levels/LONG~0L0/x.bin",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
#ifdef _WIN32
    if (!c.windowsCanHold) continue;
#endif
    BuildFolder b;
    for (const std::string& f : c.files) {
      test::writeFile(b.dir.path() / "game" / test::u8path(f), "x");
    }
    Error e = makeRelease(b.build());
    EXPECT_EQ(e.message(), c.error);
    EXPECT_FALSE(fs::exists(b.dir.path() / "publish"));
    EXPECT_FALSE(fs::exists(b.dir.path() / "release.json"));
  }
}

// Names a Windows install cannot create, and names whose published URL a
// launcher cannot read: the launcher refuses a release naming one, so the
// publisher refuses to build it. Files under such names cannot exist on
// Windows at all; there only the rows that can are built.
TEST(MakeRelease, RefusesWhatALauncherRefuses) {
  struct Case {
    std::string name;
    std::string launcherError;
    bool windowsCanHold;
    std::string shown = "";  // in the publisher's message, when not the name itself
  };
  const Case cases[] = {
      {"a<b.dat", "invalid asset", false},
      {"a>b.dat", "invalid asset", false},
      {"a:b.dat", "invalid asset", false},
      {"say \"hi\".txt", "invalid asset", false},
      {"a|b.dat", "invalid asset", false},
      {"c?d.dat", "invalid asset", false},
      {"a*b.dat", "invalid asset", false},
      {"tab\there", "invalid asset", false, "tab\\x09here"},
      {"esc\x1b[31m", "invalid asset", false, "esc\\x1b[31m"},
      {"del\x7f.dat", "invalid asset", true, "del\\x7f.dat"},
      {"a#b.dat", "invalid asset URL", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ReleaseFixture fixture;
    Asset& file = fixture.release.Game.Files[0];
    file.Path = c.name;
    file.URL = publishedAssetURL(file.SHA256, c.name);
    auto verified = test::verifyingSource().verify(fixture.envelope());
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().message(), c.launcherError);

#ifdef _WIN32
    if (!c.windowsCanHold) continue;
#endif
    BuildFolder b;
    test::writeFile(b.dir.path() / "game" / test::u8path(c.name), "x");
    Error e = makeRelease(b.build());
    EXPECT_EQ(e.message(), "unsafe file name: " + (c.shown.empty() ? c.name : c.shown));
    EXPECT_FALSE(fs::exists(b.dir.path() / "release.json"));
  }
}

// Threads change how fast a release is built, never what is built: the
// same tree and the same document from one thread as from several, with
// files large enough that every pipeline stage hands over many blocks.
TEST(MakeRelease, SameReleaseWhateverTheThreads) {
  BuildFolder b;
  test::writeFile(b.dir.path() / "game" / "big.bin", bytes((5 << 20) + 12345, 2));
  test::writeFile(b.dir.path() / "game" / "medium.bin", bytes(300000, 3));
  auto tree = [](const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) {
        files[fs::relative(entry.path(), root).generic_string()] = test::readFile(entry.path());
      }
    }
    return files;
  };
  std::string document;
  std::map<std::string, std::string> files;
  for (int threads : {1, 2, 5}) {
    SCOPED_TRACE(threads);
    ReleaseBuild r = b.build();
    r.threads = threads;
    std::string name = "publish " + std::to_string(threads);
    r.publishFolder = b.dir.str(name);
    ASSERT_FALSE(makeRelease(r));
    std::string written = test::readFile(b.dir.path() / "release.json");
    if (threads == 1) {
      document = written;
      files = tree(b.dir.path() / name);
      EXPECT_EQ(files.size(), 9u);  // six files and three chunk indexes
      continue;
    }
    EXPECT_EQ(written, document);
    EXPECT_TRUE(tree(b.dir.path() / name) == files);
  }
}

// An earlier upload cut short or damaged on the way must not stay in the
// tree: every player's download of it would fail its digest.
TEST(MakeRelease, ReplacesADamagedEarlierCopy) {
  BuildFolder b;
  ASSERT_FALSE(makeRelease(b.build()));
  auto release = json::decode<Release>(test::readFile(b.dir.path() / "release.json"));
  ASSERT_TRUE(release);
  fs::path publish = b.dir.path() / "publish";
  fs::path pack = publish / test::u8path(release->Game.Files[1].URL);
  fs::path exe = publish / test::u8path(release->Game.Files[0].URL);
  std::string damaged = b.pack;
  damaged[damaged.size() / 2] ^= 1;
  test::writeFile(pack, damaged);  // same size, other bytes
  test::writeFile(exe, "game e");  // cut short

  ASSERT_FALSE(makeRelease(b.build()));
  EXPECT_EQ(test::readFile(pack), b.pack);
  EXPECT_EQ(test::readFile(exe), "game executable");
}

// A file still being written while the release is built would be published
// with bytes that are neither its old nor its new content.
TEST(MakeRelease, RefusesAFileThatChangesWhileItIsRead) {
  // Without `keepTime` the old time stamp shows the rewrite even on a coarse
  // file-system clock; with it, only the change time or the identity can.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    bool keepTime;
  };
  auto rewrite = [](std::ios::openmode mode) {
    return [mode](const fs::path& p) {
      std::fstream f(p, std::ios::out | std::ios::binary | mode);
      f << "changed";
    };
  };
#ifndef _WIN32
  auto replace = [](const fs::path& p) {
    std::string bytes = test::readFile(p);
    bytes[0] ^= 1;
    fs::path next = p;
    next += ".new";
    test::writeFile(next, bytes);
    fs::rename(next, p);
  };
#endif
  const Case cases[] = {
      {"grows", rewrite(std::ios::app), false},
      {"rewritten in place", rewrite(std::ios::in), false},
      {"rewritten in place, time stamp set back", rewrite(std::ios::in), true},
#ifndef _WIN32
      // Windows refuses to rename over a file that is open.
      {"replaced under its name, time stamp set back", replace, true},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildFolder b;
    fs::path pack = b.dir.path() / "game" / "TarroMerund.pck";
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(pack, old);
    bool changed = false;
    Error e = makeRelease(b.build(), [&](const std::string& path) {
      if (!path.ends_with("TarroMerund.pck") || changed) return;
      changed = true;
      c.change(pack);
      if (c.keepTime) fs::last_write_time(pack, old);
    });
    EXPECT_TRUE(changed);
    EXPECT_EQ(e.message(), "file changed while it was read: TarroMerund.pck");
    EXPECT_FALSE(fs::exists(b.dir.path() / "release.json"));
  }
}

}  // namespace
}  // namespace tarro
