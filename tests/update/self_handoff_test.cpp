// The whole self-update across processes: a launcher running from the target
// fetches a release from the local release server, stages the new launcher,
// starts it as the helper and exits on the handshake; the helper swaps the
// executable and starts the new launcher, or brings the old one back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/fs.h"
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "support/launcher_double.h"
#include "support/release_fixture.h"
#include "support/release_server.h"
#include "support/temp_dir.h"
#include "update/install/self_update.h"
#include "update/release/crypto.h"

namespace tarro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReleaseFixture;
using test::TempDir;
using test::u8path;

std::string contents(const std::string& path) { return test::readFile(u8path(path)); }
bool exists(const std::string& path) { return fs::exists(u8path(path)); }

// The test twin of the real launcher, as this build tree made it.
std::string realLauncher() {
  const char* path = std::getenv("TM_TEST_LAUNCHER");
  if (!path || !*path) throw std::runtime_error("TM_TEST_LAUNCHER is not set");
  std::string p = path;
#ifdef _WIN32
  if (p.front() == '/') p = "Z:" + p;
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
#endif
  return p;
}

class HandOff : public ::testing::Test {
 protected:
  HandOff()
      : localAppData(tmp.str("Local Äpp Data")),
        root(joinPath(joinPath(localAppData, "TarroMerund"), "Launcher")),
        games(tmp.str("Games čítač")),
        target(joinPath(games, "TarroMerundLauncher.exe")),
        runs(tmp.path() / "launcher runs.jsonl"),
        oldBuild(contents(test::launcherDoubleBinary())) {}

  // The launcher at the target in its hand-over role against a release
  // whose launcher is `newBuild`, and the server it fetches that from.
  struct Staging {
    std::unique_ptr<test::ReleaseServer> server;
    Process launcher;
  };
  Staging startStage(const std::string& newBuild,
                     const std::vector<std::string>& extraEnvironment = {}) {
    ReleaseFixture release(test::minimalGame(), newBuild);
    newSHA = release.release.Launcher.SHA256;
    stagingDir = joinPath(joinPath(root, "self"), newSHA);
    envelope = release.envelope();
    release.writeTree(tmp.path() / "server");
    Staging s;
    s.server = std::make_unique<test::ReleaseServer>(tmp.path() / "server");
    ProcessOptions o;
    o.program = target;
    o.args = {"stage"};
    o.captureOutput = true;
    o.extraEnvironment = {
        "LOCALAPPDATA=" + localAppData,
        std::string(test::releaseURLVariable) + "=" + s.server->url("/launcher/stable.json"),
        std::string(test::trustKeyVariable) + "=" + test::testKey().publicKeyHex,
        std::string(test::launcherRunsVariable) + "=" + test::u8string(runs),
    };
    o.extraEnvironment.insert(o.extraEnvironment.end(), extraEnvironment.begin(),
                              extraEnvironment.end());
    auto launcher = Process::start(o);
    if (!launcher) throw std::runtime_error(launcher.error().message());
    s.launcher = std::move(*launcher);
    return s;
  }

  // The same run to its end; returns its exit status and output.
  std::pair<int, std::string> stage(const std::string& newBuild,
                                    const std::vector<std::string>& extraEnvironment = {}) {
    Staging s = startStage(newBuild, extraEnvironment);
    auto status = s.launcher.wait(Context().withTimeout(60s));
    return {status.value_or(-1), s.launcher.output()};
  }

  // The old launcher hands over and exits; returns the helper's process id.
  int64_t handOver(const std::string& newBuild,
                   const std::vector<std::string>& extraEnvironment = {}) {
    writeOld();
    auto [status, output] = stage(newBuild, extraEnvironment);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(contents(joinPath(stagingDir, "release.json")), envelope);
    return std::atoll(output.c_str());
  }

  void writeOld() {
    test::writeFile(u8path(target), oldBuild);
    fs::permissions(u8path(target), fs::perms::owner_all, fs::perm_options::add);
  }

  // The helper is nobody's child here; its handle tells when it has finished.
  static void waitForHelper(int64_t pid) {
    ASSERT_GT(pid, 0);
    auto helper = processPath(pid);
    if (!helper) return;  // already gone
    EXPECT_EQ(helper->handle.wait(60s), ProcessHandle::WaitResult::signalled);
  }

  // The one launcher started after the hand-over: which build, from where.
  void expectStartedFromTarget(const std::string& sha) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (test::readLauncherRuns(runs).empty() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(50ms);
    }
    auto all = test::readLauncherRuns(runs);
    ASSERT_EQ(all.size(), 1u) << "expected exactly one launcher start";
    EXPECT_EQ(all[0].sha256, sha);
    EXPECT_TRUE(fs::equivalent(u8path(all[0].image), u8path(target))) << all[0].image;
    EXPECT_TRUE(fs::equivalent(u8path(all[0].cwd), u8path(games))) << all[0].cwd;
    EXPECT_TRUE(all[0].args.empty());
  }

  void expectNoHandshakeLeft() {
    for (auto& e : fs::directory_iterator(u8path(stagingDir))) {
      EXPECT_FALSE(test::u8string(e.path().filename()).starts_with("ready-"));
    }
  }

  std::string selfFailed() const { return InstallLayout(root).selfFailedFile(); }

  TempDir tmp;
  std::string localAppData, root, games, target;
  fs::path runs;
  std::string oldBuild;
  std::string newSHA, stagingDir, envelope;
};

TEST_F(HandOff, NewLauncherTakesOverFromTheTargetsFolder) {
  const std::string newBuild = oldBuild + "\nnew launcher build\n";
  waitForHelper(handOver(newBuild));
  EXPECT_EQ(contents(target), newBuild);
  EXPECT_EQ(contents(target + ".previous"), oldBuild);
  EXPECT_FALSE(exists(target + ".incoming"));
  EXPECT_FALSE(exists(selfFailed()));
  expectNoHandshakeLeft();
  expectStartedFromTarget(newSHA);
}

TEST_F(HandOff, FailedMoveIntoPlaceBringsTheOldLauncherBackAndIsNotRetried) {
  const std::string newBuild = oldBuild + "\nnew launcher build\n";
  waitForHelper(handOver(newBuild, {std::string(test::selfFaultVariable) + "=moveIntoPlace"}));
  EXPECT_EQ(contents(target), oldBuild);
  EXPECT_FALSE(exists(target + ".previous"));
  EXPECT_FALSE(exists(target + ".incoming"));
  EXPECT_EQ(contents(selfFailed()), "{\n  \"sha256\": \"" + newSHA + "\"\n}\n");
  expectStartedFromTarget(sha256Hex(oldBuild));

  SCOPED_TRACE("the same release again");
  EXPECT_EQ(stage(newBuild).first, 3) << "a failed launcher build must not be staged again";
}

// A helper killed at any step of the swap leaves a whole launcher at the
// target, the old build or the new one, and the next start finishes the job.
TEST_F(HandOff, HelperKilledDuringTheSwapLeavesAWholeLauncher) {
  const std::string newBuild = oldBuild + "\nnew launcher build\n";
  const char* steps[] = {"copy", "keepPrevious", "moveIntoPlace", "start"};
  for (const char* step : steps) {
    SCOPED_TRACE(std::string("killed before ") + step);
    fs::remove_all(u8path(root));
    fs::remove(u8path(target + ".previous"));
    fs::remove(u8path(target + ".incoming"));
    fs::remove(runs);
    waitForHelper(handOver(newBuild, {std::string(test::selfKillVariable) + "=" + step}));
    ASSERT_TRUE(exists(target)) << "the player is left without a launcher";
    const std::string there = contents(target);
    EXPECT_TRUE(there == oldBuild || there == newBuild) << "a partial launcher at the target";
    EXPECT_TRUE(test::readLauncherRuns(runs).empty());
    // A kill is not a failed build: the next start tries again.
    EXPECT_FALSE(exists(selfFailed()));

    auto [status, output] = stage(newBuild);
    if (there == oldBuild) {
      ASSERT_EQ(status, 0) << output;
      waitForHelper(std::atoll(output.c_str()));
      expectStartedFromTarget(newSHA);
    } else {
      EXPECT_EQ(status, 3) << "the new launcher is in place, nothing is due: " << output;
    }
    EXPECT_EQ(contents(target), newBuild);
    EXPECT_FALSE(exists(target + ".incoming"));
  }
}

#ifdef _WIN32
// A launcher that ends before the hand-off (a forced exit on close, a
// crash, the end of the session) takes its helper with it: a helper left
// behind would swap the executable and start the launcher the player had
// just closed. Windows only: a POSIX process group does not end with its
// parent, and no launcher ships there.
TEST_F(HandOff, LauncherKilledBeforeTheHandshakeTakesTheHelperWithIt) {
  const std::string newBuild = oldBuild + "\nnew launcher build\n";
  writeOld();
  Staging staging = startStage(newBuild, {std::string(test::selfHoldVariable) + "=handshake"});
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (test::readLauncherRuns(runs).empty() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(20ms);
  }
  auto held = test::readLauncherRuns(runs);
  ASSERT_EQ(held.size(), 1u) << "the helper never reached its handshake";
  ASSERT_FALSE(held[0].args.empty());
  EXPECT_EQ(held[0].args[0], "--apply-self");

  // Ended as a crash ends it: nothing of its own runs on the way out.
  ASSERT_FALSE(staging.launcher.kill());
  ASSERT_TRUE(staging.launcher.wait(Context().withTimeout(60s)).has_value());
  waitForHelper(held[0].pid);
  EXPECT_TRUE(contents(target) == oldBuild) << "the launcher was replaced";
  EXPECT_FALSE(exists(target + ".previous"));
  EXPECT_FALSE(exists(target + ".incoming"));
  EXPECT_FALSE(exists(selfFailed()));
  EXPECT_EQ(test::readLauncherRuns(runs).size(), 1u) << "a launcher was started";
}
#endif

// The real launcher executable as the helper: its own command line, checks
// and swap.
class RealHelper : public HandOff {
 protected:
  void SetUp() override {
    // Started after the swap, the real launcher opens its window mode; with
    // the install root's lock held here it ends at once instead.
    fs::create_directories(u8path(root));
    auto held = instanceLock(root);
    ASSERT_TRUE(held.has_value()) << held.error().message();
    lock = std::move(*held);
  }

  void TearDown() override {
    // On Windows a program that still runs cannot be deleted; wait for the
    // started launcher to have ended before the folder goes.
    const auto end = std::chrono::steady_clock::now() + 30s;
    std::error_code ec;
    while (fs::exists(u8path(target)) && !fs::remove(u8path(target), ec) &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(100ms);
    }
  }

  InstanceLock lock;
};

TEST_F(RealHelper, SwapsTheLauncherExecutable) {
  const std::string newBuild = contents(realLauncher());
  waitForHelper(handOver(newBuild));
  EXPECT_EQ(contents(target), newBuild);
  EXPECT_EQ(contents(target + ".previous"), oldBuild);
  EXPECT_FALSE(exists(target + ".incoming"));
  EXPECT_FALSE(exists(selfFailed()));
  expectNoHandshakeLeft();
}

TEST_F(RealHelper, CopyThatCannotBeMadeRestartsTheOldLauncher) {
  // Something that is not a file sits where the copy has to go.
  fs::create_directories(u8path(target + ".incoming") / "blocked");
  const std::string newBuild = contents(realLauncher());
  waitForHelper(handOver(newBuild));
  EXPECT_EQ(contents(target), oldBuild);
  EXPECT_FALSE(exists(target + ".previous"));
  EXPECT_EQ(contents(selfFailed()), "{\n  \"sha256\": \"" + newSHA + "\"\n}\n");
  expectStartedFromTarget(sha256Hex(oldBuild));
}

}  // namespace
}  // namespace tarro
