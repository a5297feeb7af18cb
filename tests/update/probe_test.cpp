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
  struct Row {
    const char* name;
    std::string out, err;
    int exit;
    bool passes;
  };
  const std::string marker = "WINDOWS_ENCRYPTED_RUNTIME_OK";
  const Row rows[] = {
      {"marker, status 0", marker + "\n", "", 0, true},
      {"marker amid other output", "loading\n" + marker + " (2 keys)\nbye\n", "warn: x\n", 0, true},
      {"marker only on standard error", "", marker + "\n", 0, true},
      {"marker without line end", marker, "", 0, true},
      {"marker, status 1", marker + "\n", "", 1, false},
      {"marker, status 3", marker + "\n", "", 3, false},
      {"ERROR: on another line", marker + "\nERROR: key store\n", "", 0, false},
      {"ERROR: in mid-line", marker + " but ERROR: late\n", "", 0, false},
      {"ERROR: on standard error", marker + "\n", "fatal ERROR:\n", 0, false},
      {"marker in lower case", "windows_encrypted_runtime_ok\n", "", 0, false},
      {"marker in mixed case", "Windows_Encrypted_Runtime_OK\n", "", 0, false},
      {"no output at all", "", "", 0, false},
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
    Error e = probeGameWithin(game, 60s);
    if (row.passes) {
      EXPECT_FALSE(e) << e.message();
    } else {
      EXPECT_EQ(e.message(), failed);
    }
  }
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
  Error e = probeGameWithin(game, 2s);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 120s);
  EXPECT_EQ(e.message(), failed);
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
