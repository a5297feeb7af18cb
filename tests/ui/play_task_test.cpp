// The play command's task against the shared UI state: who may settle a
// game's display, and a crashed build whose end takes its time.
#include "ui/play_task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "platform/fs.h"
#include "platform/process.h"
#include "support/installed_builds.h"
#include "support/names.h"
#include "support/substitute_game.h"
#include "support/temp_dir.h"
#include "support/ui_states.h"
#include "ui/ui_state.h"
#include "ui/update_worker.h"
#include "update/install/store.h"
#include "update/run/play.h"

namespace tarro {
namespace {

using namespace std::chrono_literals;
using test::InstalledBuilds;
using test::plays;

// A hang check, not a speed target.
constexpr auto kLimit = 120s;

void resetState() {
  test::resetSharedState("en");
  std::lock_guard lock(uiMutex);
  sharedState.ready = true;
  sharedState.progress.Phase = Phase::ready;
}

// Holds a play task at one point until the test lets it go on.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool reached = false;
  bool opened = false;

  void arriveAndWait() {
    std::unique_lock lock(mutex);
    reached = true;
    changed.notify_all();
    changed.wait(lock, [&] { return opened; });
  }
  bool waitReached() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kLimit, [&] { return reached; });
  }
  void open() {
    std::lock_guard lock(mutex);
    opened = true;
    changed.notify_all();
  }
};

class PlayTask : public ::testing::Test {
 protected:
  void SetUp() override { resetState(); }
  void TearDown() override {
    EXPECT_TRUE(waitForPlayTasks(kLimit));
    resetState();
  }
};

// The poll settles only a game that nobody watches: one a check found
// running. A play task's game is the task's, however long its end takes.
TEST_F(PlayTask, RunningGamePollLeavesAWatchedGameToItsTask) {
  test::TempDir tmp;
  Updater u;
  u.Layout = InstallLayout(tmp.str("Launcher root ü"));
  u.Reports.Notify = applyProgress;
  test::GameBehaviour longGame;
  longGame.playSleepMs = 60000;
  longGame.record = tmp.str("game runs.jsonl");
  const std::string build = u.Layout.versionDir(std::string(64, 'c'));
  const std::string exe = test::installSubstituteGame(test::u8path(build), longGame);
  ProcessOptions options;
  options.program = exe;
  auto game = Process::start(options);
  ASSERT_TRUE(game.has_value()) << game.error().message();

  struct Row {
    const char* name;
    bool running;
    bool watched;  // a play task has the game and has not published its end
    bool gameAlive;
    bool runningAfter;
    Phase phaseAfter;
    bool checkDue;  // the poll asks for a check of the build the game ran from
  };
  const Row rows[] = {
      {"unwatched game has gone", true, false, false, false, Phase::ready, true},
      {"unwatched game still runs", true, false, true, true, Phase::running, false},
      {"watched game has gone", true, true, false, true, Phase::running, false},
      {"watched game still runs", true, true, true, true, Phase::running, false},
      {"nothing runs", false, false, false, false, Phase::fallback, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    resetState();
    const std::string record = u.Layout.gameProcessFile();
    if (row.gameAlive) {
      ASSERT_FALSE(atomicJSON(record, gameProcess{game->pid(), exe}));
    } else {
      (void)removeFile(record);
    }
    auto gate = std::make_shared<Gate>();
    if (row.watched) {
      ASSERT_TRUE(startPlayTask(u, [gate](const Updater& task) {
        task.Reports.notify({Phase::running, 0, 0, 0});
        gate->arriveAndWait();
        return PlayEnd{Error(), true};
      }));
      ASSERT_TRUE(gate->waitReached());
    } else {
      std::lock_guard lock(uiMutex);
      sharedState.running = row.running;
      sharedState.progress.Phase = row.running ? Phase::running : Phase::fallback;
    }

    EXPECT_EQ(pollRunningGame(u), row.checkDue);
    uiState s = snapshot();
    EXPECT_EQ(s.running, row.runningAfter);
    EXPECT_EQ(s.phase(), row.phaseAfter);

    gate->open();
    ASSERT_TRUE(waitForPlayTasks(kLimit));
  }
}

// The game crashes at once and the task is slow to finish (a real rollback
// reads the previous build: seconds on a real game). Until the task has
// published its end nothing may start: a second Play would start the
// crashing build again, which is still named active then, and a check
// would run beside the task.
TEST_F(PlayTask, CrashedBuildIsSettledBeforePlayOrCheckIsTakenAgain) {
  InstalledBuilds s(plays(3, 0));
  s.u.Reports.Notify = applyProgress;
  auto gate = std::make_shared<Gate>();
  ASSERT_TRUE(startPlayTask(s.u, [gate](const Updater& u) {
    PlayEnd end = u.playSession();
    // A check after the game: its "verifying" reports must not turn the
    // display into a check that nobody is busy with.
    (void)u.current();
    gate->arriveAndWait();
    return end;
  }));
  ASSERT_TRUE(gate->waitReached());

  uiState mid = snapshot();
  EXPECT_TRUE(mid.running);
  EXPECT_EQ(mid.phase(), Phase::running);
  EXPECT_FALSE(mid.canPlay());
  EXPECT_FALSE(mid.canRetry());
  EXPECT_FALSE(startPlayTask(s.u));
  EXPECT_FALSE(UpdateWorker().checkUpdate(s.u));
  EXPECT_FALSE(pollRunningGame(s.u));
  EXPECT_TRUE(snapshot().running);

  gate->open();
  ASSERT_TRUE(waitForPlayTasks(kLimit));
  uiState end = snapshot();
  EXPECT_FALSE(end.running);
  EXPECT_FALSE(end.busy);
  EXPECT_TRUE(end.ready);
  EXPECT_EQ(end.phase(), Phase::fallback);
  EXPECT_EQ(end.reason, Reason::crash);
  EXPECT_EQ(end.version, "1.0.0");  // the build the rollback made active
  EXPECT_EQ(s.runs().size(), 1u);

  // Now Play starts the build the rollback restored, and it stays active.
  ASSERT_TRUE(startPlayTask(s.u));
  ASSERT_TRUE(waitForPlayTasks(kLimit));
  EXPECT_EQ(snapshot().phase(), Phase::ready);
  const InstallState after = s.u.state();
  EXPECT_EQ(after.Active, s.first);
  EXPECT_EQ(after.Previous, s.second);
  EXPECT_EQ(after.Failed, s.second);
  EXPECT_EQ(s.runs().size(), 1u);
  EXPECT_EQ(
      test::readGameRuns(test::u8path(joinPath(s.u.Layout.versionDir(s.first), test::gameRunsFile)))
          .size(),
      1u);
}

// The game changed a file of its own build in an earlier session. The next
// Play finds the build changed and starts the previous one: the version on
// screen must say so once the game runs, not the one the player saw before.
TEST_F(PlayTask, ShownVersionIsTheBuildThatStarts) {
  InstalledBuilds s(plays(0, 0));
  {
    std::lock_guard lock(uiMutex);
    sharedState.version = "2.0.0";
  }
  test::writeFile(test::u8path(joinPath(s.u.Layout.versionDir(s.second), "tarromerund.pck")),
                  "saved over by the game");
  auto gate = std::make_shared<Gate>();
  ASSERT_TRUE(startPlayTask(s.u, [gate](const Updater& u) {
    PlayEnd end = u.playSession();
    gate->arriveAndWait();
    return end;
  }));
  ASSERT_TRUE(gate->waitReached());
  EXPECT_EQ(snapshot().version, "1.0.0");
  gate->open();
  ASSERT_TRUE(waitForPlayTasks(kLimit));
  uiState end = snapshot();
  EXPECT_EQ(end.version, "1.0.0");
  EXPECT_EQ(end.phase(), Phase::ready);
  EXPECT_EQ(s.u.state().Active, s.first);
  ASSERT_EQ(s.runs().size(), 0u);  // the first build has no behaviour file: it records beside it
  EXPECT_EQ(
      test::readGameRuns(test::u8path(joinPath(s.u.Layout.versionDir(s.first), test::gameRunsFile)))
          .size(),
      1u);
}

}  // namespace
}  // namespace tarro
