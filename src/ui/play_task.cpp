#include "ui/play_task.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "ui/live_threads.h"
#include "ui/ui_state.h"
#include "ui/update_worker.h"

namespace tarro {

namespace {

// The version of the build the store names active, read from its record
// (state.json and the build's signed manifest), not from its files.
void showInstalledVersion(const Updater& updater) {
  const std::string version = updater.installedVersion();
  std::lock_guard lock(uiMutex);
  sharedState.version = version;
}

// Guarded by uiMutex, like the state it keeps honest: set when the play
// command is accepted, cleared in the same step that publishes the end.
// Process-wide, as that state is: a task outlives the window that started it.
bool watching = false;

// Task threads not yet finished; a task may outlive the window (the game
// runs on).
struct PlayTasks;
LiveThreads& liveTasks() { return liveThreads<PlayTasks>(); }

struct PlayJob {
  Updater updater;
  PlayFunc play;
};

// The task's reports reach the screen until the game runs. After that the
// only thing left to show is the end, which the task publishes itself: a
// verifying report from a late check must not turn the running game's
// display into a check nobody is busy with. When the game starts, the shown
// version becomes that of the build it runs from: the check before the
// start may have found the active build changed (by the game itself in an
// earlier session) and started the previous one instead.
NotifyFunc untilRunning(const Updater& updater, NotifyFunc notify) {
  auto started = std::make_shared<std::atomic<bool>>(false);
  return [&updater, notify = std::move(notify), started](const Progress& p) {
    if (started->load()) return;
    if (p.Phase == Phase::running) {
      started->store(true);
      showInstalledVersion(updater);
    }
    if (notify) notify(p);
  };
}

void runTask(PlayJob& job) {
  PlayEnd end;
  try {
    end = job.play ? job.play(job.updater) : job.updater.playSession();
  } catch (const std::exception& e) {
    end = {Error(std::string("game launch failed: ") + e.what()).quoting(e.what()), false};
  }
  // A rollback names the previous build active: that is what Play starts next.
  showInstalledVersion(job.updater);
  std::lock_guard lock(uiMutex);
  sharedState.running = false;
  sharedState.busy = false;
  sharedState.ready = end.startable;
  if (end.error) {
    settleFailure(end.error, job.updater.Layout.root());
  } else {
    sharedState.settleIdle();
    sharedState.reason.reset();
  }
  watching = false;
}

}  // namespace

bool startPlayTask(const Updater& updater, PlayFunc play) {
  uiState before;
  {
    std::lock_guard lock(uiMutex);
    if (!sharedState.canPlay() || watching) return false;
    before = sharedState;
    sharedState.busy = true;
    sharedState.progress = Progress{Phase::verifying};
    watching = true;
  }
  try {
    auto job = std::make_unique<PlayJob>(PlayJob{updater, std::move(play)});
    job->updater.Reports.Notify = untilRunning(job->updater, job->updater.Reports.Notify);
    liveTasks().start([job = std::move(job)] { runTask(*job); });
  } catch (const std::exception&) {
    // No thread, no game: the player finds the screen as it was and may try again.
    std::lock_guard lock(uiMutex);
    sharedState.busy = before.busy;
    sharedState.progress = before.progress;
    watching = false;
    return false;
  }
  return true;
}

bool pollRunningGame(const Updater& updater) {
  {
    std::lock_guard lock(uiMutex);
    if (!sharedState.running || watching) return false;
  }
  if (updater.runningGame()) return false;
  std::lock_guard lock(uiMutex);
  if (!sharedState.running || watching) return false;
  sharedState.running = false;
  sharedState.settleIdle();
  return true;
}

bool playTaskWatching() {
  std::lock_guard lock(uiMutex);
  return watching;
}

bool waitForPlayTasks(std::chrono::milliseconds limit) { return liveTasks().wait(limit); }

}  // namespace tarro
