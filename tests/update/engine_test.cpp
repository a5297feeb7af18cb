// The update engine against an in-memory server: manifest fetch, downloads,
// local reuse and the install transaction with every state.json transition.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/fs.h"
#include "platform/fs_tree.h"
#include "platform/process.h"
#include "support/fake_http.h"
#include "support/names.h"
#include "support/release_fixture.h"
#include "support/temp_dir.h"
#include "update/install/store.h"
#include "update/release/crypto.h"
#include "update/transfer/atomic_file.h"
#include "update/transfer/copy_verified.h"
#include "update/updater.h"

namespace tarro {
namespace {

namespace fs = std::filesystem;
using test::FakeHttpClient;
using test::FakeResponse;
using test::ReleaseFile;
using test::ReleaseFixture;

const std::string kBase = "https://releases.example.test/launcher/";
const std::string kManifestURL = kBase + "stable.json";

std::vector<ReleaseFile> game(const std::string& exe, const std::string& pck,
                              const std::string& extra = "data v1") {
  return {{"TarroMerund.exe", exe}, {"tarromerund.pck", pck}, {"data/level 1.bin", extra}};
}

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tmp.str("Launcher root");
    BuildSettings settings{kManifestURL, test::testKey().publicKeyHex, "1.0.10", "false"};
    auto made = newUpdater(root, settings, http);
    ASSERT_TRUE(made.has_value()) << made.error().message();
    u = *made;
    EXPECT_TRUE(u.Probe);  // every real updater probes staged builds
    // The fixture's "executables" are text; probing real builds is covered
    // against the substitute game elsewhere.
    u.Probe = nullptr;
    u.Reports.Notify = [this](const Progress& p) {
      std::lock_guard lock(reportsMutex);
      reports.push_back(p);
    };
  }

  // Serves the release: its envelope at the manifest URL and every asset.
  void publish(const ReleaseFixture& f) {
    http->serve(kManifestURL, FakeResponse{.body = f.envelope()});
    for (const auto& [sha, bytes] : f.content) {
      for (const Asset* a : assets(f.release)) {
        if (a->SHA256 == sha) http->serve(url(*a), FakeResponse{.body = bytes});
      }
    }
  }

  // Where the updater will ask for the asset (escapes included).
  std::string url(const Asset& a) { return u.Source.assetURL(a).value_or("?"); }

  static std::vector<const Asset*> assets(const Release& r) {
    std::vector<const Asset*> out{&r.Launcher};
    for (const Asset& a : r.Game.Files) out.push_back(&a);
    return out;
  }

  Result<std::string> update(const Context& ctx = Context()) {
    auto m = u.fetchManifest(ctx);
    if (!m) return fail(m.error());
    auto entry = u.install(ctx, m->bytes, m->release);
    if (!entry) ADD_FAILURE() << "install: " << entry.error().message();
    return entry;
  }

  std::string stateFile() {
    auto s = readFile(joinPath(root, "state.json"));
    return s.value_or("");
  }

  std::vector<std::string> assetRequests() {
    std::vector<std::string> out;
    for (const std::string& r : http->requests()) {
      if (r != kManifestURL) out.push_back(r);
    }
    return out;
  }

  std::vector<std::string> leftovers() const { return test::installLeftovers(root); }

  // What a cancelled install may leave: its staging folder and what lies in
  // it, for the next install to remove.
  void expectStagingLeftOnly() const {
    auto entries = listDir(root);
    ASSERT_TRUE(entries.has_value());
    for (const DirEntry& e : *entries) {
      EXPECT_FALSE(strandedTemporary(e.name)) << e.name;
    }
    for (const std::string& name : leftovers()) {
      EXPECT_TRUE(name.starts_with(".install-") || name.ends_with(".part")) << name;
    }
  }

  std::string file(const std::string& identity, const std::string& path) {
    return test::readFile(test::u8path(u.Layout.versionDir(identity)) / test::u8path(path));
  }

  void damage(const std::string& identity, const std::string& path) {
    test::writeFile(test::u8path(u.Layout.versionDir(identity)) / test::u8path(path), "damaged");
  }

  test::TempDir tmp;
  std::string root;
  std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
  Updater u;
  std::mutex reportsMutex;
  std::vector<Progress> reports;
};

TEST_F(Engine, FreshInstallBecomesActive) {
  ReleaseFixture f(game("exe v1", "pck v1"), "launcher", 3, "1.0.0");
  publish(f);
  auto entry = update();
  ASSERT_TRUE(entry.has_value()) << entry.error().message();
  const std::string id = gameID(f.release);
  EXPECT_EQ(*entry, joinPath(u.Layout.versionDir(id), "TarroMerund.exe"));
  EXPECT_EQ(file(id, "data/level 1.bin"), "data v1");
  EXPECT_EQ(file(id, "release.json"), f.envelope());
  InstallState s = u.state();
  EXPECT_EQ(s.Active, id);
  EXPECT_EQ(s.Previous, "");
  EXPECT_EQ(s.Generation, 3);
  EXPECT_TRUE(leftovers().empty());
  EXPECT_EQ(u.installedVersion(), "1.0.0");
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front().Phase, Phase::checking);
  EXPECT_EQ(reports.back().Phase, Phase::verifying);
  EXPECT_EQ(reports.back().Done, reports.back().Total);
}

TEST_F(Engine, ReinstallOfIntactActiveBuildDoesNothing) {
  ReleaseFixture f(game("exe", "pck"));
  publish(f);
  ASSERT_TRUE(update().has_value());
  const std::string before = stateFile();
  http->clearRequests();
  reports.clear();
  auto entry = u.install(Context(), f.envelope(), f.release);
  ASSERT_TRUE(entry.has_value());
  EXPECT_TRUE(http->requests().empty());
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(stateFile(), before);
}

TEST_F(Engine, UpdateDownloadsOnlyChangedFilesAndKeepsFallback) {
  ReleaseFixture v1(game("exe", "pck v1"), "launcher", 1, "1.0");
  publish(v1);
  ASSERT_TRUE(update().has_value());
  ReleaseFixture v2(game("exe", "pck v2"), "launcher", 2, "2.0");
  publish(v2);
  http->clearRequests();
  auto entry = update();
  ASSERT_TRUE(entry.has_value()) << entry.error().message();
  const Asset& pck = v2.release.Game.Files[1];
  EXPECT_EQ(assetRequests(), std::vector<std::string>{url(pck)});
  InstallState s = u.state();
  EXPECT_EQ(s.Active, gameID(v2.release));
  EXPECT_EQ(s.Previous, gameID(v1.release));
  EXPECT_EQ(s.Generation, 2);
  EXPECT_EQ(file(s.Active, "TarroMerund.exe"), "exe");
  EXPECT_EQ(file(s.Active, "tarromerund.pck"), "pck v2");
  EXPECT_EQ(file(s.Previous, "tarromerund.pck"), "pck v1");
}

TEST_F(Engine, DamagedActiveFileIsDownloadedAgain) {
  ReleaseFixture v1(game("exe", "pck v1"), "launcher", 1);
  publish(v1);
  ASSERT_TRUE(update().has_value());
  damage(gameID(v1.release), "TarroMerund.exe");
  ReleaseFixture v2(game("exe", "pck v1", "data v2"), "launcher", 2);
  publish(v2);
  http->clearRequests();
  ASSERT_TRUE(update().has_value());
  std::vector<std::string> want{url(v2.release.Game.Files[0]), url(v2.release.Game.Files[2])};
  EXPECT_EQ(assetRequests(), want);
}

TEST_F(Engine, OldBuildsAreCleanedUnlessTouched) {
  ReleaseFixture v1(game("exe", "p1"), "l", 1), v2(game("exe", "p2"), "l", 2),
      v3(game("exe", "p3"), "l", 3), v4(game("exe", "p4"), "l", 4);
  const std::string id1 = gameID(v1.release), id2 = gameID(v2.release);
  publish(v1);
  ASSERT_TRUE(update().has_value());
  publish(v2);
  ASSERT_TRUE(update().has_value());
  // A log the game wrote into build 2 keeps it when it leaves the fallback slot.
  test::writeFile(test::u8path(u.Layout.versionDir(id2)) / "game.log", "played");
  publish(v3);
  ASSERT_TRUE(update().has_value());
  EXPECT_FALSE(fs::exists(test::u8path(u.Layout.versionDir(id1))));
  publish(v4);
  ASSERT_TRUE(update().has_value());
  EXPECT_TRUE(fs::exists(test::u8path(u.Layout.versionDir(id2)) / "game.log"));
  EXPECT_TRUE(fs::exists(test::u8path(u.Layout.versionDir(gameID(v3.release)))));
}

// A versions folder reached through a link (a symbolic link, or on Windows
// a junction too) may lead anywhere; nothing is cleaned below it.
TEST_F(Engine, NoCleaningThroughALinkedVersionsFolder) {
  ReleaseFixture v1(game("exe", "p1"), "l", 1), v2(game("exe", "p2"), "l", 2),
      v3(game("exe", "p3"), "l", 3);
  const std::string id1 = gameID(v1.release);
  publish(v1);
  ASSERT_TRUE(update().has_value());
  publish(v2);
  ASSERT_TRUE(update().has_value());
  const fs::path versions = test::u8path(root) / "versions";
  const fs::path elsewhere = tmp.path() / "somewhere else";
  fs::rename(versions, elsewhere);
  test::makeLink(versions, elsewhere, true);
  publish(v3);
  ASSERT_TRUE(update().has_value());
  EXPECT_TRUE(fs::exists(elsewhere / id1 / "release.json"));
}

TEST_F(Engine, FailedReleaseIsRefusedBeforeAnythingHappens) {
  ReleaseFixture f(game("exe", "pck"));
  publish(f);
  ASSERT_FALSE(u.writeState({"", "", 0, gameID(f.release)}));
  auto m = u.fetchManifest(Context());
  ASSERT_TRUE(m.has_value());
  http->clearRequests();
  auto r = u.install(Context(), m->bytes, m->release);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "release previously failed to launch");
  EXPECT_TRUE(http->requests().empty());
  EXPECT_FALSE(fs::exists(test::u8path(root) / "versions"));
}

// Every failure before the folder move leaves the store exactly as it was.
TEST_F(Engine, FailuresBeforeTheSwitchChangeNothing) {
  ReleaseFixture v1(game("exe", "pck v1"), "launcher", 1);
  publish(v1);
  ASSERT_TRUE(update().has_value());
  const std::string id1 = gameID(v1.release);

  struct Case {
    const char* name;
    std::function<void(ReleaseFixture&)> serve;
    std::string error;
  };
  ReleaseFixture v2(game("exe", "pck v2", "data v2"), "launcher", 2);
  const std::string pckURL = url(v2.release.Game.Files[1]);
  const std::string dataURL = url(v2.release.Game.Files[2]);
  const Case cases[] = {
      {"asset missing", [&](ReleaseFixture&) { http->serve(pckURL, {.status = 404}); },
       "download response mismatch"},
      {"corrupted asset", [&](ReleaseFixture&) { http->serve(dataURL, {.body = "data v3"}); },
       "download checksum mismatch"},
      {"network drops mid-body",
       [&](ReleaseFixture&) {
         http->serve(dataURL, {.body = "dat",
                               .declareLength = false,
                               .failAfterBody = Error("unexpected EOF", ErrorKind::eof)});
       },
       "unexpected EOF"},
      {"probe refuses the build",
       [&](ReleaseFixture&) {
         u.Probe = [](const std::string&) { return Error("game runtime validation failed"); };
       },
       "game runtime validation failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    publish(v2);
    u.Probe = nullptr;
    c.serve(v2);
    const std::string before = stateFile();
    auto r = u.install(Context(), v2.envelope(), v2.release);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.error);
    EXPECT_EQ(stateFile(), before);
    EXPECT_EQ(file(id1, "tarromerund.pck"), "pck v1");
    EXPECT_FALSE(fs::exists(test::u8path(u.Layout.versionDir(gameID(v2.release)))));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
  u.Probe = nullptr;
}

// An install that did not complete keeps every file it had fetched and
// proven, whether it failed (a later file, the probe) or was killed part-way
// (its staging folder left behind): the next install proves them again and
// fetches only what it lacks.
TEST_F(Engine, FilesFetchedBeforeAFailureAreNotFetchedAgain) {
  ReleaseFixture v1(game("exe", "pck v1"), "launcher", 1);
  publish(v1);
  ASSERT_TRUE(update().has_value());
  ReleaseFixture v2(game("exe v2", "pck v2", "data v2"), "launcher", 2);
  const Asset& exe = v2.release.Game.Files[0];
  const Asset& pck = v2.release.Game.Files[1];
  const Asset& data = v2.release.Game.Files[2];
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed part-way" : "failed at a later file");
    fs::remove_all(test::u8path(joinPath(root, "partial")));
    publish(v2);
    http->serve(url(data), {.status = 404});
    auto failed = u.install(Context(), v2.envelope(), v2.release);
    ASSERT_FALSE(failed.has_value());
    if (killed) {
      // What a run killed before its clean-up leaves: the staging folder
      // with the files it had placed.
      const fs::path staging = test::u8path(root) / ".install-4711";
      fs::create_directories(staging);
      for (const Asset* a : {&exe, &pck}) {
        fs::rename(test::u8path(u.Layout.partial(a->SHA256)), staging / test::u8path(a->Path));
      }
    }
    publish(v2);
    http->clearRequests();
    reports.clear();
    auto entry = u.install(Context(), v2.envelope(), v2.release);
    ASSERT_TRUE(entry.has_value()) << entry.error().message();
    EXPECT_EQ(assetRequests(), std::vector<std::string>{url(data)});
    EXPECT_EQ(file(gameID(v2.release), "TarroMerund.exe"), "exe v2");
    EXPECT_EQ(file(gameID(v2.release), "tarromerund.pck"), "pck v2");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().Done, reports.back().Total);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    // Back to the first build for the next round.
    ASSERT_TRUE(u.install(Context(), v1.envelope(), v1.release).has_value());
  }
  // A kept file that is no longer the asset's is fetched, never installed.
  publish(v2);
  http->serve(url(data), {.status = 404});
  ASSERT_FALSE(u.install(Context(), v2.envelope(), v2.release).has_value());
  test::writeFile(test::u8path(u.Layout.partial(pck.SHA256)), "pck v3");
  publish(v2);
  http->clearRequests();
  ASSERT_TRUE(u.install(Context(), v2.envelope(), v2.release).has_value());
  EXPECT_EQ(assetRequests(), (std::vector<std::string>{url(pck), url(data)}));
  EXPECT_EQ(file(gameID(v2.release), "tarromerund.pck"), "pck v2");
}

TEST_F(Engine, CancellationDuringDownloadLeavesNoTrace) {
  ReleaseFixture f(game("exe", std::string(1 << 20, 'p')));
  publish(f);
  http->serve(url(f.release.Game.Files[1]), {.body = std::string(1 << 20, 'p'),
                                             .chunk = 4096,
                                             .chunkDelay = std::chrono::milliseconds(5)});
  Context ctx = Context().withCancel();
  u.Reports.Notify = [&](const Progress& p) {
    if (p.Phase == Phase::downloading && p.Done > 0) ctx.cancel();
  };
  auto m = u.fetchManifest(Context());
  ASSERT_TRUE(m.has_value());
  auto r = u.install(ctx, m->bytes, m->release);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrorKind::canceled));
  EXPECT_EQ(u.state().Active, "");
  expectStagingLeftOnly();
  ASSERT_TRUE(update().has_value());
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Closing the window stops the local work too, within a block of reading:
// the run's own check, the copies of unchanged files and the check of the
// staged build. None of them is taken for a damaged build, and nothing is
// left half-written: at most the private staging folder, whose removal the
// close cut short too, and which the next install removes.
TEST_F(Engine, CancellationDuringLocalWorkLeavesNoTrace) {
  ReleaseFixture v1(game("exe", std::string(1 << 20, 'p')), "launcher", 1);
  publish(v1);
  ASSERT_TRUE(update().has_value());
  const std::string id1 = gameID(v1.release);
  ReleaseFixture v2(game("exe", std::string(1 << 20, 'p'), "data v2"), "launcher", 2);
  publish(v2);
  auto m = u.fetchManifest(Context());
  ASSERT_TRUE(m.has_value());

  struct Case {
    const char* name;
    std::function<bool(const Progress&)> cancelAt;
    bool install;  // or the run's own check of the active build
  };
  const Case cases[] = {
      {"the run's check", [](const Progress& p) { return p.Phase == Phase::verifying; }, false},
      {"a copy", [](const Progress& p) { return p.Phase == Phase::verifying; }, true},
      {"the staged check",
       [](const Progress& p) { return p.Phase == Phase::downloading && p.Done == p.Total; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = stateFile();
    Context ctx = Context().withCancel();
    u.Reports.Notify = [&](const Progress& p) {
      if (c.cancelAt(p)) ctx.cancel();
    };
    Error e;
    if (c.install) {
      auto r = u.install(ctx, m->bytes, m->release);
      if (!r) e = r.error();
    } else if (auto r = u.currentBuild(ctx); !r) {
      e = r.error();
    }
    EXPECT_TRUE(e.is(ErrorKind::canceled)) << e.message();
    EXPECT_EQ(stateFile(), before);
    EXPECT_EQ(file(id1, "tarromerund.pck"), std::string(1 << 20, 'p'));
    EXPECT_FALSE(fs::exists(test::u8path(u.Layout.versionDir(gameID(v2.release)))));
    expectStagingLeftOnly();
  }
  u.Reports.Notify = nullptr;
  ASSERT_TRUE(update().has_value());
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A reused file turns out changed while it is copied (the run's check saw
// it intact, then something wrote it with its size and time kept): the
// install fails with the copy's reason at once, not after the download
// beside it (a minute here) has come in.
TEST_F(Engine, FailedCopyStopsTheDownloadsAtOnce) {
  const std::string pck(1 << 20, 'p');
  ReleaseFixture v1(game("exe v1", pck), "launcher", 1);
  publish(v1);
  ASSERT_TRUE(update().has_value());
  const std::string id1 = gameID(v1.release);
  ReleaseFixture v2(game(std::string(1 << 20, 'e'), pck), "launcher", 2);
  publish(v2);
  http->serve(url(v2.release.Game.Files[0]), {.body = std::string(1 << 20, 'e'),
                                              .chunk = 4096,
                                              .chunkDelay = std::chrono::milliseconds(250)});
  const std::string installedPck = joinPath(u.Layout.versionDir(id1), "tarromerund.pck");
  const auto seen = lookupPath(installedPck);
  ASSERT_TRUE(seen.has_value());
  test::writeFile(test::u8path(installedPck), std::string(1 << 20, 'q'));
  auto changed = lookupPath(installedPck);
  ASSERT_TRUE(changed.has_value());
  // What the run's check of the active build recorded, as if the write had
  // kept the file's time too.
  const Asset& pckAsset = v2.release.Game.Files[1];
  VerifiedBuild verified{id1, "", {{pckAsset.Path, {pckAsset.SHA256, pckAsset.Size, *changed}}}};
  auto m = u.fetchManifest(Context());
  ASSERT_TRUE(m.has_value());

  const auto started = std::chrono::steady_clock::now();
  auto r = u.install(Context(), m->bytes, m->release, &verified);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "reuse verification failed");
  EXPECT_LT(took, std::chrono::seconds(30)) << "the install waited for the download";
  EXPECT_EQ(u.state().Active, id1);
}

// "x.part" is an ordinary asset path; the build on disk must still be
// exactly the release, and nothing runs from a staging folder that is not.
TEST_F(Engine, AssetNamesCannotMeetTheDownloadsOwnFiles) {
  ReleaseFixture f({{"TarroMerund.exe", "exe"},
                    {"tarromerund.pck", "pck"},
                    {"x.part", "a file that only looks temporary"},
                    {"x", "the file x"},
                    {"y", "the file y"},
                    {"y.part", "another file that only looks temporary"}});
  publish(f);
  bool probed = false;
  u.Probe = [&](const std::string& entry) {
    probed = true;
    const std::string staging = parentPath(entry);
    for (const Asset& a : f.release.Game.Files) {
      EXPECT_TRUE(validFile(joinPath(staging, a.Path), a)) << a.Path;
    }
    return Error();
  };
  auto entry = update();
  ASSERT_TRUE(entry.has_value()) << entry.error().message();
  EXPECT_TRUE(probed);
  const std::string id = gameID(f.release);
  EXPECT_TRUE(u.verifiedVersion(id).has_value());
  EXPECT_EQ(file(id, "x"), "the file x");
  EXPECT_EQ(file(id, "x.part"), "a file that only looks temporary");
  EXPECT_EQ(file(id, "y.part"), "another file that only looks temporary");
  u.Probe = nullptr;
}

// An install killed before its switch leaves its staging folder, temporary
// files and partial downloads; the next install clears them, keeping only
// a partial download of a file the release still lists: a game file, or the
// launcher, whose download may have been cut off just before in the same run.
TEST_F(Engine, NextInstallRemovesWhatKilledRunsLeft) {
  ReleaseFixture f(game("exe", "pck"));
  publish(f);
  const fs::path r = test::u8path(root);
  test::writeFile(r / ".install-4242" / "data" / "level 1.bin", "half");
  test::writeFile(r / ".install-4242" / "tarromerund.pck.part", "half");
  test::writeFile(r / ".pending-77", "{\"active\":");
  const std::string needed = f.release.Game.Files[1].SHA256;
  const std::string other(64, 'e');
  const fs::path kept = test::u8path(u.Layout.partial(needed));
  const fs::path stale = test::u8path(u.Layout.partial(other));
  test::writeFile(kept, "pc");
  const fs::path launcher = test::u8path(u.Layout.partial(f.release.Launcher.SHA256));
  test::writeFile(launcher, "MZ");
  const fs::path launcherValidator =
      test::u8path(u.Layout.partial(f.release.Launcher.SHA256) + ".validator");
  test::writeFile(launcherValidator, "\"v1\"");
  test::writeFile(stale, "from an older release");
  test::writeFile(stale.parent_path() / ".pending-5", "x");
  // Temporaries of atomic writes: one of a killed process, and one another
  // thread of this process is writing through right now (the window saving
  // the language beside the install), which must stay.
  const std::string ownPid = std::to_string(currentProcessId());
  const fs::path killedWrite = r / (".pending-" + std::to_string(currentProcessId() + 1) + "-9");
  const fs::path liveWrite = r / (".pending-" + ownPid + "-9");
  test::writeFile(killedWrite, "{\"active\":");
  test::writeFile(liveWrite, "{\"language\":");
  // A removal cut short after its folder went aside, and builds an earlier
  // install set aside as damaged: one holding only its own files, one
  // holding a file of the player's as well.
  test::writeFile(r / ".discard" / (std::string(64, 'a') + "-17") / "data" / "level 1.bin", "hal");
  ReleaseFixture old(game("exe", "old pck"), "l", 1, "0.9.0");
  const std::string oldID = gameID(old.release);
  const fs::path setAside = r / "quarantine" / (oldID + "123");
  const fs::path withSaves = r / "quarantine" / (oldID + "456");
  for (const fs::path& dir : {setAside, withSaves}) {
    test::writeFile(dir / "release.json", old.envelope());
    test::writeFile(dir / "TarroMerund.exe", "damaged");
  }
  test::writeFile(withSaves / "saves" / "slot 1.sav", "the player's");

  // A close before the install began: the clean-up stops too, leaving
  // everything for the next install to finish.
  Context ctx = Context().withCancel();
  ctx.cancel();
  auto m = u.fetchManifest(Context());
  ASSERT_TRUE(m.has_value());
  auto r0 = u.install(ctx, m->bytes, m->release);
  ASSERT_FALSE(r0.has_value());
  EXPECT_TRUE(r0.error().is(ErrorKind::canceled)) << r0.error().message();
  for (const fs::path& p : {r / ".install-4242", killedWrite, setAside, stale}) {
    EXPECT_TRUE(fs::exists(p)) << p;
  }

  // The first file fails to download: only the clean-up has run.
  http->serve(url(f.release.Game.Files[0]), FakeResponse{.status = 503});
  auto r1 = u.install(Context(), m->bytes, m->release);
  ASSERT_FALSE(r1.has_value());
  EXPECT_FALSE(fs::exists(r / ".install-4242"));
  EXPECT_FALSE(fs::exists(r / ".pending-77"));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(stale.parent_path() / ".pending-5"));
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(launcher));
  EXPECT_TRUE(fs::exists(launcherValidator));
  EXPECT_FALSE(fs::exists(killedWrite));
  EXPECT_TRUE(fs::exists(liveWrite));
  EXPECT_TRUE(fs::is_empty(r / ".discard"));
  EXPECT_FALSE(fs::exists(setAside));
  EXPECT_EQ(test::readFile(withSaves / "saves" / "slot 1.sav"), "the player's");

  publish(f);
  ASSERT_TRUE(update().has_value());
  EXPECT_TRUE(fs::exists(liveWrite));
  fs::remove(liveWrite);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_TRUE(u.verifiedVersion(gameID(f.release)).has_value());
}

// A build that left both slots is removed only whole: a cancelled clean-up
// leaves it as it was (recognisable, so the next one removes it), and a
// removal goes through the discard folder, so that one cut short there is
// finished by the next install rather than left without its release.json.
TEST_F(Engine, VersionCleanUpStopsOnCancelAndFinishesLater) {
  ReleaseFixture v1(game("exe", "p1"), "l", 1), v2(game("exe", "p2"), "l", 2);
  publish(v1);
  ASSERT_TRUE(update().has_value());
  publish(v2);
  ASSERT_TRUE(update().has_value());
  const std::string id1 = gameID(v1.release), id2 = gameID(v2.release);
  ASSERT_FALSE(u.writeState({id2, "", 2, ""}));

  Context cancelled = Context().withCancel();
  cancelled.cancel();
  u.cleanVersions(cancelled);
  EXPECT_EQ(file(id1, "release.json"), v1.envelope());

  u.cleanVersions();
  EXPECT_FALSE(fs::exists(test::u8path(u.Layout.versionDir(id1))));
  EXPECT_TRUE(fs::is_empty(test::u8path(root) / ".discard"));
  EXPECT_EQ(file(id2, "release.json"), v2.envelope());
}

// Deep profile folders and long asset paths: the staging folder, the
// version folder and the clean-up all work past Windows' old 260-character
// limit.
TEST_F(Engine, PathsLongerThanMaxPath) {
  std::string deep = "folders of a player with a long name";
  while (deep.size() < 120) deep += "/" + std::string(20, 'd');
  root = tmp.str(deep);
  BuildSettings settings{kManifestURL, test::testKey().publicKeyHex, "1.0.10", "false"};
  auto made = newUpdater(root, settings, http);
  ASSERT_TRUE(made.has_value()) << made.error().message();
  u = *made;
  u.Probe = nullptr;
  std::string assetPath = "data";
  while (assetPath.size() < 185) assetPath += "/" + std::string(30, 'p');
  assetPath += "/level.bin";
  ASSERT_LE(assetPath.size(), 200u);
  ASSERT_GT(root.size() + assetPath.size(), 300u);

  ReleaseFixture v1({{"TarroMerund.exe", "exe"}, {"tarromerund.pck", "p1"}, {assetPath, "deep 1"}},
                    "l", 1),
      v2({{"TarroMerund.exe", "exe"}, {"tarromerund.pck", "p2"}, {assetPath, "deep 2"}}, "l", 2),
      v3({{"TarroMerund.exe", "exe"}, {"tarromerund.pck", "p3"}, {assetPath, "deep 2"}}, "l", 3);
  for (const ReleaseFixture* f : {&v1, &v2, &v3}) {
    publish(*f);
    auto entry = update();
    ASSERT_TRUE(entry.has_value()) << entry.error().message();
    EXPECT_TRUE(u.verifiedVersion(gameID(f->release)).has_value());
  }
  EXPECT_EQ(file(gameID(v3.release), assetPath), "deep 2");
  // Build 1 left both slots and was removed, deep folders and all.
  EXPECT_FALSE(fs::exists(test::u8path(u.Layout.versionDir(gameID(v1.release)))));
  // MinGW's directory iterator stops at MAX_PATH, so the root is listed here
  // with the launcher's own call.
  auto names = listDir(root);
  ASSERT_TRUE(names.has_value()) << names.error().message();
  for (const DirEntry& e : *names) {
    EXPECT_FALSE(e.name.starts_with(".install-") || e.name.starts_with(".pending-")) << e.name;
  }
}

TEST_F(Engine, RebuildOfDamagedActiveGoesThroughQuarantine) {
  ReleaseFixture v1(game("exe", "p1"), "l", 1), v2(game("exe", "p2"), "l", 2);
  publish(v1);
  ASSERT_TRUE(update().has_value());
  publish(v2);
  ASSERT_TRUE(update().has_value());
  const std::string id2 = gameID(v2.release);
  damage(id2, "tarromerund.pck");
  auto r = u.install(Context(), v2.envelope(), v2.release);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(file(id2, "tarromerund.pck"), "p2");
  InstallState s = u.state();
  EXPECT_EQ(s.Active, id2);
  EXPECT_EQ(s.Previous, gameID(v1.release));
  auto quarantined = fs::directory_iterator(test::u8path(root) / "quarantine");
  ASSERT_NE(quarantined, fs::directory_iterator());
  std::string name = test::u8string(quarantined->path().filename());
  EXPECT_TRUE(name.starts_with(id2));
  EXPECT_GT(name.size(), id2.size());
  EXPECT_EQ(test::readFile(quarantined->path() / "tarromerund.pck"), "damaged");
}

TEST_F(Engine, InstallingThePreviousBuildSwapsTheSlots) {
  ReleaseFixture v1(game("exe", "p1"), "l", 1), v2(game("exe", "p2"), "l", 2);
  publish(v1);
  ASSERT_TRUE(update().has_value());
  publish(v2);
  ASSERT_TRUE(update().has_value());
  v1.release.Generation = 3;  // republished: same game record, same identity
  publish(v1);
  const std::string kept = test::u8string(test::u8path(u.Layout.versionDir(gameID(v1.release))));
  test::writeFile(test::u8path(kept) / "marker", "same folder");
  ASSERT_TRUE(update().has_value());
  // The intact folder stays; the freshly staged copy is discarded.
  EXPECT_EQ(test::readFile(test::u8path(kept) / "marker"), "same folder");
  InstallState s = u.state();
  EXPECT_EQ(s.Active, gameID(v1.release));
  EXPECT_EQ(s.Previous, gameID(v2.release));
  EXPECT_EQ(s.Generation, 3);
}

TEST_F(Engine, CurrentFallsBackToAnIntactPreviousBuild) {
  ReleaseFixture v1(game("exe", "p1"), "l", 1), v2(game("exe", "p2"), "l", 2);
  publish(v1);
  ASSERT_TRUE(update().has_value());
  publish(v2);
  ASSERT_TRUE(update().has_value());
  const std::string id1 = gameID(v1.release), id2 = gameID(v2.release);

  auto entry = u.current();
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(*entry, joinPath(u.Layout.versionDir(id2), "TarroMerund.exe"));

  damage(id2, "data/level 1.bin");
  entry = u.current();
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(*entry, joinPath(u.Layout.versionDir(id1), "TarroMerund.exe"));
  InstallState s = u.state();
  EXPECT_EQ(s.Active, id1);
  EXPECT_EQ(s.Previous, "");
  EXPECT_EQ(s.Generation, 2);

  damage(id1, "TarroMerund.exe");
  EXPECT_EQ(u.current().error().message(), "no verified installation");
}

TEST_F(Engine, CurrentSkipsTheFailedBuild) {
  ReleaseFixture v1(game("exe", "p1"), "l", 1), v2(game("exe", "p2"), "l", 2);
  publish(v1);
  ASSERT_TRUE(update().has_value());
  publish(v2);
  ASSERT_TRUE(update().has_value());
  InstallState s = u.state();
  s.Failed = s.Active;
  ASSERT_FALSE(u.writeState(s));
  auto entry = u.current();
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(u.state().Active, gameID(v1.release));
  EXPECT_EQ(u.state().Failed, gameID(v2.release));
}

TEST_F(Engine, VerifiedVersionErrors) {
  ReleaseFixture v1(game("exe", "p1"), "l", 1), other(game("exe", "other"), "l", 1);
  publish(v1);
  ASSERT_TRUE(update().has_value());
  const std::string id = gameID(v1.release);
  EXPECT_EQ(u.verifiedVersion("ABC").error().message(), "no installed game");
  EXPECT_EQ(u.verifiedVersion(std::string(64, 'A')).error().message(), "no installed game");

  damage(id, "tarromerund.pck");
  EXPECT_EQ(u.verifiedVersion(id).error().message(), "installed file verification failed");
  EXPECT_EQ(u.installedVersion(), "1.0.0");  // shown even when the files are damaged

  test::writeFile(test::u8path(u.Layout.versionDir(id)) / "release.json", other.envelope());
  EXPECT_EQ(u.verifiedVersion(id).error().message(), "invalid version identity");

  test::writeFile(test::u8path(u.Layout.versionDir(id)) / "release.json",
                  test::signEnvelope(other.payload(), std::string(32, '\x01')));
  EXPECT_EQ(u.verifiedVersion(id).error().message(), "invalid release signature");
}

TEST_F(Engine, ManifestFetchRules) {
  struct Case {
    const char* name;
    FakeResponse response;
    std::string error;
  };
  ReleaseFixture f(game("exe", "pck"));
  std::string big = f.envelope();
  big.resize(1048577, ' ');
  const Case cases[] = {
      {"not found", {.status = 404, .body = "gone"}, "manifest HTTP 404"},
      {"redirect is not followed", {.status = 301}, "manifest HTTP 301"},
      {"one byte too long", {.body = big, .declareLength = false}, "oversized manifest"},
      {"garbage", {.body = "<html>"}, ""},
      {"network",
       {.body = "", .failAfterBody = Error("read: reset", ErrorKind::net)},
       "read: reset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http->serve(kManifestURL, c.response);
    auto r = u.fetchManifest(Context());
    ASSERT_FALSE(r.has_value());
    if (!c.error.empty()) {
      EXPECT_EQ(r.error().message(), c.error);
    }
    EXPECT_EQ(stateFile(), "");
  }
  // Exactly at the limit, white space after the envelope is still one JSON value.
  std::string exact = f.envelope();
  exact.resize(1048576, ' ');
  http->serve(kManifestURL, {.body = exact});
  EXPECT_TRUE(u.fetchManifest(Context()).has_value());
}

TEST_F(Engine, GenerationNeverGoesDown) {
  ASSERT_FALSE(u.writeState({"", "", 7, ""}));
  const std::string seven = stateFile();
  struct Case {
    int64_t generation;
    bool accepted;
    int64_t stored;
  };
  for (Case c : {Case{6, false, 7}, Case{7, true, 7}, Case{9, true, 9}}) {
    SCOPED_TRACE(c.generation);
    ReleaseFixture f(game("exe", "pck"), "l", c.generation);
    publish(f);
    auto r = u.fetchManifest(Context());
    EXPECT_EQ(r.has_value(), c.accepted);
    if (!r) {
      EXPECT_EQ(r.error().message(), "release downgrade rejected");
    }
    EXPECT_EQ(u.state().Generation, c.stored);
    if (c.stored == 7) {
      EXPECT_EQ(stateFile(), seven);
    }
  }
  // The raised generation stays even when the install that follows fails.
  ReleaseFixture f(game("exe", "pck"), "l", 11);
  publish(f);
  http->serve(url(f.release.Game.Files[0]), {.status = 500});
  auto m = u.fetchManifest(Context());
  ASSERT_TRUE(m.has_value());
  EXPECT_FALSE(u.install(Context(), m->bytes, m->release).has_value());
  EXPECT_EQ(u.state().Generation, 11);
}

// The highest release key sequence is written with the generation, once
// everything verified; from then on a lower one is refused, by this updater
// and by the next start on the same root. The root itself always signs.
TEST_F(Engine, ReleaseKeySequenceRetiresOlderKeys) {
  auto keyA = ed25519Generate(), keyB = ed25519Generate();
  ASSERT_TRUE(keyA && keyB);
  using Sign = std::function<std::string(const ReleaseFixture&)>;
  const Sign byA2 = [&](const ReleaseFixture& f) {
    return test::delegatedEnvelope(f.payload(), keyA->seed, 2);
  };
  const Sign byB1 = [&](const ReleaseFixture& f) {
    return test::delegatedEnvelope(f.payload(), keyB->seed, 1);
  };
  const Sign byRoot = [](const ReleaseFixture& f) { return f.envelope(); };
  auto serve = [&](int64_t generation, const Sign& sign) {
    ReleaseFixture f(game("exe", "pck"), "l", generation);
    http->serve(kManifestURL, FakeResponse{.body = sign(f)});
  };
  serve(2, byA2);
  auto taken = u.fetchManifest(Context());
  ASSERT_TRUE(taken) << taken.error().message();
  EXPECT_EQ(taken->sequence, 2);
  EXPECT_EQ(u.state().Generation, 2);
  EXPECT_EQ(u.state().Sequence, 2);
  EXPECT_NE(stateFile().find("\"sequence\": 2"), std::string::npos) << stateFile();
  const std::string recorded = stateFile();

  serve(3, byB1);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start ? "after a restart" : "same run");
    if (start) {
      BuildSettings settings{kManifestURL, test::testKey().publicKeyHex, "1.0.10", "false"};
      auto again = newUpdater(root, settings, http);
      ASSERT_TRUE(again);
      u = *again;
      u.Probe = nullptr;
    }
    auto r = u.fetchManifest(Context());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "release key revoked");
    EXPECT_EQ(stateFile(), recorded);
  }

  serve(3, byRoot);
  auto root3 = u.fetchManifest(Context());
  ASSERT_TRUE(root3) << root3.error().message();
  EXPECT_EQ(root3->sequence, 0);
  EXPECT_EQ(u.state().Generation, 3);
  EXPECT_EQ(u.state().Sequence, 2);
  // The install that follows keeps the sequence in the state it writes.
  ReleaseFixture f(game("exe", "pck"), "l", 3);
  publish(f);
  ASSERT_TRUE(update());
  EXPECT_EQ(u.state().Sequence, 2);
}

// An expired manifest is refused as such before anything is written, and
// the build installed before stays the one to start.
TEST_F(Engine, ExpiredManifestLeavesTheInstalledBuild) {
  ReleaseFixture v1(game("exe", "pck"), "l", 1);
  publish(v1);
  ASSERT_TRUE(update());
  const std::string before = stateFile();
  ReleaseFixture v2(game("exe 2", "pck 2"), "l", 2);
  v2.release.Expires = "2020-01-01T00:00:00Z";
  publish(v2);
  auto r = u.fetchManifest(Context());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "release manifest expired");
  EXPECT_TRUE(r.error().is(ErrorKind::expired));
  EXPECT_EQ(stateFile(), before);
  auto current = u.current();
  ASSERT_TRUE(current) << current.error().message();
  EXPECT_EQ(file(gameID(v1.release), "tarromerund.pck"), "pck");
}

TEST(NewUpdater, RefusesBrokenSettings) {
  test::TempDir tmp;
  const std::string key = test::testKey().publicKeyHex;
  struct Case {
    std::string url, key, insecure, error;
    std::string more = "";  // a second copy of the manifest
  };
  const Case cases[] = {
      {kManifestURL, key, "false", "", "https://mirror.example.test/launcher/stable.json"},
      {kManifestURL, key, "false", "invalid release channel",
       "http://mirror.example.test/launcher/stable.json"},
      {kManifestURL, key, "false", "invalid release channel",
       "https://user:secret@mirror.example.test/launcher/stable.json"},
      {kManifestURL, key, "false", "invalid release channel", "https://mirror.example.test/?x"},
      {kManifestURL, key.substr(2), "false", "launcher trust key missing"},
      {kManifestURL, "zz" + key.substr(2), "false", "launcher trust key missing"},
      {kManifestURL, "", "false", "launcher trust key missing"},
      {kManifestURL + "?channel=beta", key, "false", "invalid release channel"},
      {kManifestURL + "#x", key, "false", "invalid release channel"},
      {"https://user@releases.example.test/launcher/stable.json", key, "false",
       "invalid release channel"},
      {"http://127.0.0.1/launcher/stable.json", key, "false", "invalid release channel"},
      {"http://127.0.0.1/launcher/stable.json", key, "true", ""},
      {kManifestURL, key, "false", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " " + c.key + " " + c.insecure + " " + c.more);
    std::string root = tmp.str("a/b/root");
    BuildSettings settings{c.url, c.key, "1.0.10", c.insecure};
    if (!c.more.empty()) settings.moreReleaseURLs = {c.more};
    auto u = newUpdater(root, settings, std::make_shared<FakeHttpClient>());
    if (c.error.empty()) {
      ASSERT_TRUE(u.has_value()) << u.error().message();
      EXPECT_TRUE(fs::is_directory(test::u8path(root)));
    } else {
      ASSERT_FALSE(u.has_value());
      EXPECT_EQ(u.error().message(), c.error);
    }
  }
}

class Download : public Engine {
 protected:
  Asset asset(const std::string& bytes) {
    Asset a = test::assetFor("tarromerund.pck", bytes);
    return a;
  }
  std::string dest() { return tmp.str("out dir/tarromerund.pck"); }
};

TEST_F(Download, RefusesWrongResponsesAndKeepsTheOldFile) {
  const std::string good = "the real pack";
  const Asset a = asset(good);
  const std::string where = url(a);
  struct Case {
    const char* name;
    FakeResponse response;
    std::string error;
  };
  std::string changed = good;
  changed[3] ^= 1;
  const Case cases[] = {
      {"declared length one more",
       {.body = good, .declaredLength = static_cast<int64_t>(good.size() + 1)},
       "download response mismatch"},
      {"redirect", {.status = 302}, "download response mismatch"},
      {"one byte more, no length",
       {.body = good + "x", .declareLength = false},
       "oversized download"},
      {"one byte short",
       {.body = good.substr(1), .declareLength = false},
       "download checksum mismatch"},
      {"one byte changed", {.body = changed}, "download checksum mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(test::u8path(dest()), "old content");
    http->serve(where, c.response);
    Error e = u.download(Context(), dest(), 0, a.Size, a);
    EXPECT_EQ(e.message(), c.error);
    EXPECT_EQ(test::readFile(test::u8path(dest())), "old content");
    EXPECT_FALSE(fs::exists(test::u8path(u.Layout.partial(a.SHA256))));
  }
}

TEST_F(Download, LeftoverThatCannotBeResumedIsCutAndReplaced) {
  const Asset a = asset("pack");
  const std::string partial = u.Layout.partial(a.SHA256);
  http->serve(url(a), {.body = "pack"});
  // Longer than the file, and without the validator a resume needs.
  for (const char* validator : {"", "\"v1\""}) {
    SCOPED_TRACE(validator);
    test::writeFile(test::u8path(partial), "a much longer leftover from a killed run");
    if (*validator) test::writeFile(test::u8path(partial + ".validator"), validator);
    ASSERT_FALSE(u.download(Context(), dest(), 0, a.Size, a));
    EXPECT_EQ(test::readFile(test::u8path(dest())), "pack");
    EXPECT_FALSE(fs::exists(test::u8path(partial)));
    EXPECT_FALSE(fs::exists(test::u8path(partial + ".validator")));
    fs::remove(test::u8path(dest()));
  }
}

// The reports follow the bytes and the clock: with the test's clock stepped
// by each chunk, which reports come and what they say is exact.
TEST_F(Download, ProgressIsThrottledAndEndsWithSpeedZero) {
  using std::chrono::milliseconds;
  struct Report {
    int64_t done;
    double speed;
  };
  struct Case {
    const char* name;
    milliseconds perChunk;
    std::vector<Report> reports;
  };
  const int64_t total = 100 + 7000;
  const Case cases[] = {
      // 7 chunks 50 ms apart: one report at each 100 ms, then the end at
      // speed 0; no speed from a line watched for less than a second.
      {"50 ms a chunk", milliseconds(50), {{2100, 0}, {4100, 0}, {6100, 0}, {total, 0}}},
      // 150 ms a chunk: every chunk is a report; the speed once a second
      // of the line is seen.
      {"150 ms a chunk",
       milliseconds(150),
       {{1100, 0},
        {2100, 0},
        {3100, 0},
        {4100, 0},
        {5100, 0},
        {6100, 0},
        {7100, 7000 / 1.05},
        {total, 0}}},
      // 250 ms a chunk: the bytes of the line over the time it was watched.
      {"250 ms a chunk",
       milliseconds(250),
       {{1100, 0},
        {2100, 0},
        {3100, 0},
        {4100, 4000},
        {5100, 4000},
        {6100, 4000},
        {7100, 4000},
        {total, 0}}},
      // All within one report interval: only the end.
      {"no time passes", milliseconds(0), {{total, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int64_t> clockMs{0};
    u.Reports.Clock = [&] {
      return std::chrono::steady_clock::time_point(milliseconds(clockMs.load()));
    };
    const std::string body(7 * 1000, 'x');
    const Asset a = asset(body);
    http->serve(url(a), {.body = body, .chunk = 1000, .beforeChunk = [&] {
                           clockMs += c.perChunk.count();
                         }});
    reports.clear();
    ASSERT_FALSE(u.download(Context(), dest(), 100, 100 + a.Size, a));
    ASSERT_EQ(reports.size(), c.reports.size());
    for (size_t i = 0; i < reports.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(reports[i].Phase, Phase::downloading);
      EXPECT_EQ(reports[i].Done, c.reports[i].done);
      EXPECT_EQ(reports[i].Total, total);
      EXPECT_NEAR(reports[i].Speed, c.reports[i].speed, 1e-6);
    }
  }
}

// A download that fails names, beside its message, the request and how
// far the file had come; the message stays what the classifier reads.
TEST_F(Download, FailureNamesItsRequestAndBytesDone) {
  struct Case {
    const char* name;
    char fill;       // each case its own file, so its own URL
    int64_t served;  // bytes the host sends before the cut; -1: it cannot be reached
    std::string message;
  };
  const Case cases[] = {
      {"cut part-way", 'x', 3000, "unexpected EOF"},
      {"no answer", 'y', -1, "dial tcp: connection refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body(7000, c.fill);
    const Asset a = asset(body);
    if (c.served >= 0) {
      http->serve(url(a), {.body = body.substr(0, static_cast<size_t>(c.served)),
                           .declaredLength = 7000,
                           .chunk = 1000,
                           .failAfterBody = Error("unexpected EOF", ErrorKind::eof)});
    }
    Error e = u.download(Context(), dest(), 0, a.Size, a);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.message(), c.message);
    const Error::Request* at = e.request();
    ASSERT_TRUE(at);
    EXPECT_EQ("https://" + at->host + at->path, url(a));
    EXPECT_EQ(at->done, std::max<int64_t>(c.served, 0));
    EXPECT_EQ(at->total, 7000);
  }
}

TEST_F(Download, CopyVerifiedChecksTheSource) {
  const std::string src = tmp.str("src.bin");
  test::writeFile(test::u8path(src), "source bytes");
  const Asset a = asset("source bytes");
  EXPECT_EQ(copyVerified(src, dest(), asset("source byteX")).message(),
            "reuse verification failed");
  EXPECT_EQ(copyVerified(src, dest(), asset("source bytes!")).message(),
            "reuse verification failed");
  EXPECT_FALSE(fs::exists(test::u8path(dest())));
  ASSERT_FALSE(copyVerified(src, dest(), a));
  EXPECT_EQ(test::readFile(test::u8path(dest())), "source bytes");
  Error again = copyVerified(src, dest(), a);
  EXPECT_TRUE(again);
  EXPECT_TRUE(alreadyExists(again));
}

// The name is swapped between the asset's bytes and other bytes of the same
// size while files are copied: a copy that succeeds holds the asset's bytes.
TEST_F(Download, CopyVerifiedCopiesWhatItChecked) {
  const std::string good(64 * 1024, 'g'), bad(64 * 1024, 'b');
  const fs::path src = test::u8path(tmp.str("src.bin"));
  const fs::path a = test::u8path(tmp.str("a.tmp")), b = test::u8path(tmp.str("b.tmp"));
  test::writeFile(src, good);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    for (bool useGood = false; !stop; useGood = !useGood) {
      const fs::path& t = useGood ? a : b;
      test::writeFile(t, useGood ? good : bad);
      std::error_code ec;
      fs::rename(t, src, ec);
    }
  });
  int wrong = 0;
  for (int i = 0; i < 200; ++i) {
    std::error_code ec;
    fs::remove(test::u8path(dest()), ec);
    if (!copyVerified(test::u8string(src), dest(), asset(good))) {
      if (test::readFile(test::u8path(dest())) != good) ++wrong;
    } else {
      EXPECT_FALSE(fs::exists(test::u8path(dest())));
    }
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace tarro
