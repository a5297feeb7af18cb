#include "update/run/probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/process.h"
#include "support/substitute_game.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarro {
namespace {

using namespace std::chrono_literals;
using test::GameBehaviour;
using test::TempDir;

constexpr const char* failed = "game runtime validation failed";

// The game must see KV_DISABLE_UPDATES=1 even when the launcher inherited
// another value.
class InheritedDisableUpdates {
 public:
  InheritedDisableUpdates() { set("0"); }
  ~InheritedDisableUpdates() { set(nullptr); }

 private:
  static void set(const char* v) {
#ifdef _WIN32
    SetEnvironmentVariableW(L"KV_DISABLE_UPDATES", v ? L"0" : nullptr);
#else
    v ? setenv("KV_DISABLE_UPDATES", v, 1) : unsetenv("KV_DISABLE_UPDATES");
#endif
  }
};

TEST(ProbeGame, JudgesExitStatusAndCombinedOutput) {
  using Verdict = ProbeDetails::Verdict;
  struct Row {
    const char* name;
    std::string out, err;
    int exit;
    Verdict verdict;
  };
  const std::string marker = "WINDOWS_ENCRYPTED_RUNTIME_OK";
  const Row rows[] = {
      {"marker, status 0", marker + "\n", "", 0, Verdict::passed},
      {"marker amid other output", "loading\n" + marker + " (2 keys)\nbye\n", "warn: x\n", 0,
       Verdict::passed},
      {"marker only on standard error", "", marker + "\n", 0, Verdict::passed},
      {"marker without line end", marker, "", 0, Verdict::passed},
      {"marker, status 1", marker + "\n", "", 1, Verdict::exitStatus},
      {"marker, status 3", marker + "\n", "", 3, Verdict::exitStatus},
      {"ERROR: on another line", marker + "\nERROR: key store\n", "", 0, Verdict::errorMarker},
      {"ERROR: in mid-line", marker + " but ERROR: late\n", "", 0, Verdict::errorMarker},
      {"ERROR: on standard error", marker + "\n", "fatal ERROR:\n", 0, Verdict::errorMarker},
      {"marker in lower case", "windows_encrypted_runtime_ok\n", "", 0, Verdict::noMarker},
      {"marker in mixed case", "Windows_Encrypted_Runtime_OK\n", "", 0, Verdict::noMarker},
      {"no output at all", "", "", 0, Verdict::noMarker},
  };
  TempDir dir;
  InheritedDisableUpdates inherited;
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    GameBehaviour b;
    b.probeStdout = row.out;
    b.probeStderr = row.err;
    b.probeExit = row.exit;
    std::string game = test::installSubstituteGame(dir.path() / std::to_string(n++), b);
    ProbeOutcome got = probeGameDetailed(game, 60s);
    EXPECT_EQ(got.details.verdict, row.verdict);
    EXPECT_EQ(got.details.exitStatus, row.exit);
    // Whatever the game did, the error is the one text the classifier and
    // the players' log see: the details stay beside it.
    if (row.verdict == Verdict::passed) {
      EXPECT_FALSE(got.error) << got.error.message();
    } else {
      EXPECT_EQ(got.error.message(), failed);
      EXPECT_EQ(got.error.cause(), nullptr);
    }
    EXPECT_EQ(probeGameWithin(game, 60s).message(), got.error.message());
  }
}

// What the publisher's game check shows: the last lines as the game wrote
// them (line ends of either kind removed, the latest kept), the time and
// its limit.
TEST(ProbeGame, DetailsKeepTheGamesLastLines) {
  TempDir dir;
  GameBehaviour b;
  for (int i = 1; i <= 20; ++i) b.probeStdout += "line " + std::to_string(i) + "\r\n";
  b.probeStdout += std::string(1000, 'x') + "\n\n";
  b.probeExit = 2;
  std::string game = test::installSubstituteGame(dir.path(), b);
  ProbeOutcome got = probeGameDetailed(game, 60s);
  std::vector<std::string> want;
  for (int i = 10; i <= 20; ++i) want.push_back("line " + std::to_string(i));
  want.push_back(std::string(240, 'x'));
  EXPECT_EQ(got.details.lastLines, want);
  EXPECT_EQ(got.details.limit, 60s);
  EXPECT_GT(got.details.elapsed, 0ms);

  ProbeOutcome missing = probeGameDetailed(dir.str("no such game.exe"), 60s);
  EXPECT_EQ(missing.details.verdict, ProbeDetails::Verdict::notStarted);
  EXPECT_TRUE(missing.details.startError);
  EXPECT_FALSE(missing.details.exitStatus);
  EXPECT_EQ(missing.error.message(), failed);
}

TEST(ProbeGame, StartsGameHeadlessInItsFolderWithUpdatesDisabled) {
  TempDir dir;
  InheritedDisableUpdates inherited;
  auto folder = dir.path() / test::u8path("Tarro Merund ü");
  std::string game = test::installSubstituteGame(folder);
  ASSERT_FALSE(probeGame(game));
  auto runs = test::readGameRuns(folder / test::gameRunsFile);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args,
            (std::vector<std::string>{"--headless", "--", "--verify-encrypted-runtime"}));
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::equivalent(test::u8path(runs[0].cwd), folder, ec)) << runs[0].cwd;
  EXPECT_EQ(runs[0].disableUpdates, std::vector<std::string>{"KV_DISABLE_UPDATES=1"});
}

// A build that never answers is killed at the limit and fails, even when
// it already printed the marker.
TEST(ProbeGame, HangingGameIsKilledAtTheLimit) {
  TempDir dir;
  GameBehaviour b;
  b.probeSleepMs = 600000;
  std::string game = test::installSubstituteGame(dir.path(), b);
  auto begin = std::chrono::steady_clock::now();
  ProbeOutcome got = probeGameDetailed(game, 2s);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 120s);
  EXPECT_EQ(got.error.message(), failed);
  EXPECT_EQ(got.details.verdict, ProbeDetails::Verdict::timedOut);
  EXPECT_FALSE(got.details.exitStatus);
  auto runs = test::readGameRuns(dir.path() / test::gameRunsFile);
  ASSERT_EQ(runs.size(), 1u);
  // The game must be gone, not left running in the background.
  auto image = processPath(runs[0].pid);
  EXPECT_FALSE(image.has_value()) << "still running: " << runs[0].pid;
}

// Closing the launcher cancels the run: the probe stops at once, ends the
// game, and reports the cancellation rather than a build found wanting.
TEST(ProbeGame, CancelledProbeEndsTheGame) {
  TempDir dir;
  GameBehaviour b;
  b.probeSleepMs = 600000;
  std::string game = test::installSubstituteGame(dir.path(), b);
  const auto runsFile = dir.path() / test::gameRunsFile;
  Context run;
  std::thread player([&] {
    const auto limit = std::chrono::steady_clock::now() + 120s;
    while (test::readGameRuns(runsFile).empty() && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(20ms);
    }
    run.cancel();
  });
  // The bound run's probe, as an update run gets it.
  Error e = probeWithContext(probeGame, run)(game);
  player.join();
  EXPECT_EQ(e.kind(), ErrorKind::canceled) << e.message();
  auto runs = test::readGameRuns(runsFile);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FALSE(processPath(runs[0].pid).has_value()) << "still running: " << runs[0].pid;

  // A probe of a test's own making is left as it is.
  int calls = 0;
  ProbeFunc own = [&calls](const std::string&) {
    ++calls;
    return Error();
  };
  EXPECT_FALSE(probeWithContext(own, run)(game));
  EXPECT_EQ(calls, 1);
}

TEST(ProbeGame, GameThatCannotStartFails) {
  TempDir dir;
  test::writeFile(dir.path() / "broken.exe", "not a program");
  for (const std::string& path : {dir.str("missing.exe"), dir.str("broken.exe"), dir.str()}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(probeGame(path).message(), failed);
  }
}

}  // namespace
}  // namespace tarro
