// A player's hands on a download, end to end: pausing keeps what came and
// resuming fetches only the rest, a pause holds across a restart, Play
// beside a paused update follows the release's rule, and the download limit
// holds on the line as the servers count it, over two hosts at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "support/noise.h"
#include "support/release_fixture.h"
#include "support/release_server.h"
#include "support/temp_dir.h"
#include "support/ui_states.h"
#include "ui/settings.h"
#include "ui/ui_state.h"
#include "ui/update_worker.h"
#include "update/release/crypto.h"
#include "update/transfer/chunk_index.h"
#include "update/transfer/delta.h"

namespace tarro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReleaseFixture;
using test::ReleaseServer;
using test::ServerRule;

// A hang check, not a speed target.
constexpr auto kRunLimit = 120s;
const std::string kManifestPath = "/launcher/stable.json";
constexpr int64_t kMB = 1000000;

const std::string& pack() {
  static const std::string bytes = test::noise(3 * kMB, 46);
  return bytes;
}

ReleaseFixture release(const std::string& version, int64_t generation, const std::string& packBytes,
                       bool required = true) {
  ReleaseFixture f({{"TarroMerund.exe", "exe " + version}, {"tarromerund.pck", packBytes}},
                   "launcher", generation, version);
  f.release.Required = required;
  return f;
}

template <class Done>
uiState waitFor(Done done, const char* what) {
  const auto limit = std::chrono::steady_clock::now() + kRunLimit;
  for (;;) {
    uiState s = snapshot();
    if (done(s)) return s;
    if (std::chrono::steady_clock::now() > limit) {
      ADD_FAILURE() << what;
      return s;
    }
    std::this_thread::sleep_for(5ms);
  }
}
uiState waitForRun() {
  return waitFor([](const uiState& s) { return !s.busy; }, "the update run did not finish");
}

int64_t fileSize(const std::string& path) {
  auto info = lookupPath(path);
  return info && info->kind == FileKind::regular ? info->size : -1;
}

WorkerHooks withoutSelfUpdate() {
  WorkerHooks hooks = defaultWorkerHooks();
  hooks.selfUpdateDue = [](const Updater&, const Release&, const std::string&) { return false; };
  return hooks;
}

class PlayerHands : public ::testing::Test {
 protected:
  void SetUp() override { test::resetSharedState("en"); }
  void TearDown() override {
    if (worker) worker->beginClosing();
    worker.reset();
    EXPECT_TRUE(waitForWorker(kRunLimit));
    test::resetSharedState();
  }

  Updater make(const ReleaseServer& host) {
    auto made = newUpdater(root, test::testBuildSettings(host.url(kManifestPath)));
    if (!made) {
      ADD_FAILURE() << made.error().message();
      return {};
    }
    made->Probe = nullptr;  // the fixture's executables are text
    made->Reports.Notify = applyProgress;
    return *made;
  }

  // A fresh start of the launcher: a new worker, the state as a start finds
  // it and the pause as settings.json keeps it.
  void restart() {
    if (worker) {
      worker->beginClosing();
      ASSERT_TRUE(waitForWorker(kRunLimit));
    }
    test::resetSharedState("en");
    worker.emplace(withoutSelfUpdate());
    worker->startPaused(readSettings(root).Paused);
  }

  std::vector<test::LoggedRequest> packRequests(const ReleaseServer& host,
                                                const ReleaseFixture& f) const {
    return host.requests("/launcher/" + f.release.Game.Files[1].URL);
  }

  // The player pauses once `bytes` of the pack have come.
  void pauseAfter(const Updater& u, int64_t bytes) {
    waitFor(
        [bytes](const uiState& s) {
          return !s.busy || (s.phase() == Phase::downloading && s.progress.Done >= bytes);
        },
        "the download did not get going");
    ASSERT_TRUE(snapshot().busy) << "the download ended before the pause";
    const auto asked = std::chrono::steady_clock::now();
    worker->pause(u);
    const uiState s = waitForRun();
    // The run's transfers end promptly: a paused launcher leaves the line.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    EXPECT_EQ(s.phase(), Phase::paused);
    EXPECT_FALSE(s.failed());
  }

  test::TempDir tmp;
  std::string root = tmp.str("Launcher root");
  std::optional<UpdateWorker> worker;
};

TEST_F(PlayerHands, APauseKeepsWhatCameAndTheResumeFetchesOnlyTheRest) {
  ReleaseServer host(tmp.path() / "site");
  ReleaseFixture f = release("2.0", 2, pack());
  f.writeTree(tmp.path() / "site");
  const Asset& pck = f.release.Game.Files[1];
  host.rule("/launcher/" + pck.URL, {.Timeline = true});
  ASSERT_NO_FATAL_FAILURE(restart());
  Updater u = make(host);
  u.Net.Pacer->setLimit(kMB);  // slow enough to pause in the middle

  ASSERT_TRUE(worker->checkUpdate(u));
  ASSERT_NO_FATAL_FAILURE(pauseAfter(u, kMB / 2));
  const uiState paused = snapshot();
  EXPECT_TRUE(readSettings(root).Paused);
  const std::string partial = u.Layout.partial(pck.SHA256);
  const int64_t kept = fileSize(partial);
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, pck.Size);
  // The figures count the files of the download: the game's executable
  // came whole before the pack.
  const int64_t exe = f.release.Game.Files[0].Size;
  EXPECT_EQ(paused.progress.Total, exe + pck.Size);
  EXPECT_GT(paused.progress.Done, exe);
  EXPECT_LE(paused.progress.Done, exe + kept);
  EXPECT_EQ(fileSize(InstallLayout::validatorOf(partial)) > 0, true);

  // Paused means off the line: nothing more goes out and nothing is asked.
  const size_t piecesAtPause = host.sent().size(), requestsAtPause = host.requests().size();
  std::this_thread::sleep_for(5s);
  EXPECT_EQ(host.sent().size(), piecesAtPause);
  EXPECT_EQ(host.requests().size(), requestsAtPause);
  EXPECT_EQ(fileSize(partial), kept);

  u.Net.Pacer->setLimit(0);
  ASSERT_TRUE(worker->resume(u));
  const uiState done = waitForRun();
  EXPECT_EQ(done.phase(), Phase::ready);
  EXPECT_FALSE(readSettings(root).Paused);
  EXPECT_EQ(test::readFile(test::u8path(u.Layout.versionDir(u.state().Active)) / "tarromerund.pck"),
            pack());
  // The resume asked for the byte after the last one written, with the
  // validator the first answer carried: nothing written was asked for again.
  auto asked = packRequests(host, f);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].Headers.count("range"), 0u);
  EXPECT_EQ(asked[1].Headers["range"], "bytes=" + std::to_string(kept) + "-");
  EXPECT_FALSE(asked[1].Headers["if-range"].empty());
  EXPECT_EQ(asked[1].Status, 206);
  EXPECT_EQ(asked[1].BodyBytes, pck.Size - kept);
}

TEST_F(PlayerHands, APauseHoldsAcrossARestartAndPlayFollowsTheReleasesRule) {
  ReleaseServer host(tmp.path() / "site");
  // The build found installed at every start.
  {
    ReleaseFixture v1 = release("1.0", 1, "pack 1");
    v1.writeTree(tmp.path() / "site");
    ASSERT_NO_FATAL_FAILURE(restart());
    Updater u = make(host);
    ASSERT_TRUE(worker->checkUpdate(u));
    ASSERT_EQ(waitForRun().phase(), Phase::ready);
  }
  ReleaseFixture v2 = release("2.0", 2, pack(), /*required=*/false);
  v2.writeTree(tmp.path() / "site");
  Updater u = make(host);
  u.Net.Pacer->setLimit(kMB);
  ASSERT_TRUE(worker->checkUpdate(u));
  ASSERT_NO_FATAL_FAILURE(pauseAfter(u, kMB / 2));
  const int64_t kept = fileSize(u.Layout.partial(v2.release.Game.Files[1].SHA256));
  ASSERT_GT(kept, 0);

  struct Row {
    const char* name;
    int64_t generation;
    bool required;
    bool play;
    const char* caption;
  } rows[] = {
      {"an update the release does not require", 3, false, true, "PLAY 1.0"},
      {"a required update", 4, true, false, "WAITING FOR UPDATE"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ReleaseFixture f = release("2.0", row.generation, pack(), row.required);
    f.writeTree(tmp.path() / "site");
    const size_t packAsked = packRequests(host, f).size();
    const size_t manifestAsked = host.requests(kManifestPath).size();
    ASSERT_NO_FATAL_FAILURE(restart());
    Updater again = make(host);
    ASSERT_TRUE(worker->checkUpdate(again));
    const uiState s = waitForRun();
    // The manifest is checked as ever; no file byte is asked for.
    EXPECT_EQ(host.requests(kManifestPath).size(), manifestAsked + 1);
    EXPECT_EQ(packRequests(host, f).size(), packAsked);
    EXPECT_EQ(s.phase(), Phase::paused);
    const int64_t exe = f.release.Game.Files[0].Size;
    EXPECT_EQ(s.progress.Done, exe + kept);
    EXPECT_EQ(s.progress.Total, exe + f.release.Game.Files[1].Size);
    EXPECT_EQ(s.version, "1.0");
    EXPECT_EQ(s.canPlay(), row.play);
    EXPECT_EQ(playCaption(s), row.caption);
  }

  // A newer release replaces the paused plan and keeps what it can use: the
  // pack is the same, so it goes on from the bytes kept.
  ReleaseFixture v3 = release("3.0", 5, pack());
  v3.writeTree(tmp.path() / "site");
  const size_t before = packRequests(host, v3).size();
  ASSERT_NO_FATAL_FAILURE(restart());
  Updater last = make(host);
  ASSERT_TRUE(worker->checkUpdate(last));
  EXPECT_EQ(waitForRun().phase(), Phase::paused);
  ASSERT_TRUE(worker->resume(last));
  const uiState done = waitForRun();
  EXPECT_EQ(done.phase(), Phase::ready);
  EXPECT_EQ(done.version, "3.0");
  const auto asked = packRequests(host, v3);
  ASSERT_EQ(asked.size(), before + 1);
  EXPECT_EQ(asked.back().Headers.at("range"), "bytes=" + std::to_string(kept) + "-");
}

// The limit as the line carries it, counted where the bytes leave the two
// hosts: from 2 s after the first byte, every full 2 s window while the pack
// is in flight carries the limit within a tenth.
TEST_F(PlayerHands, TheLimitHoldsOnTheLineOverTwoHosts) {
  // Large enough that the pack comes in ranges from both hosts at once.
  const std::string big = test::noise(static_cast<size_t>(2 * kSpreadPiece + 3 * kMB), 47);
  ReleaseServer a(tmp.path() / "a"), b(tmp.path() / "b");
  ReleaseFixture f = release("2.0", 2, big);
  const std::string index = encodeChunkIndex(test::chunkIndexOf(big));
  f.release.Game.Files[1].ChunkIndex =
      ChunkIndexRef{sha256Hex(index), static_cast<int64_t>(index.size())};
  f.release.FileHosts = {b.url("/launcher/")};
  const Asset& pck = f.release.Game.Files[1];
  for (const char* site : {"a", "b"}) {
    f.writeTree(tmp.path() / site);
    test::writeFile(tmp.path() / site / "launcher" / test::u8path(chunkIndexURL(pck)), index);
  }
  for (ReleaseServer* host : {&a, &b}) host->rule("/launcher/" + pck.URL, {.Timeline = true});
  ASSERT_NO_FATAL_FAILURE(restart());
  Updater u = make(a);
  u.Net.Pacer->setLimit(kMB);
  ASSERT_TRUE(worker->checkUpdate(u));
  ASSERT_EQ(waitForRun().phase(), Phase::ready);

  std::vector<test::SentPiece> pieces = a.sent();
  const auto fromB = b.sent();
  ASSERT_FALSE(fromB.empty()) << "host b sent nothing: the line was not shared";
  ASSERT_FALSE(pieces.empty());
  pieces.insert(pieces.end(), fromB.begin(), fromB.end());
  std::sort(pieces.begin(), pieces.end(), [](const auto& x, const auto& y) { return x.T < y.T; });
  const double first = pieces.front().T, last = pieces.back().T;
  int windows = 0;
  for (double from = first + 2; from + 2 <= last; from += 2) {
    int64_t carried = 0;
    for (const auto& p : pieces) {
      if (p.T >= from && p.T < from + 2) carried += p.Bytes;
    }
    SCOPED_TRACE(testing::Message() << "window from " << from - first << " s");
    EXPECT_GE(carried, 2 * kMB * 9 / 10);
    EXPECT_LE(carried, 2 * kMB * 11 / 10);
    ++windows;
  }
  EXPECT_GE(windows, 3);
}

}  // namespace
}  // namespace tarro
