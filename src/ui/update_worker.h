#pragma once
// The update run: one background task that learns what is installed, stays
// away while the game runs, fetches the signed manifest, then either hands
// over to a new launcher or installs the release, and ends by publishing
// ready or a classified failure in the shared UI state. It knows no window:
// what the window must do after a hand-off is a callback it installs.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "update/release/release.h"
#include "update/updater.h"

namespace tarro {

// The self-update steps the run takes, replaceable so that tests can stand
// in for the helper process and the window.
struct WorkerHooks {
  // The running launcher's executable, which a self-update replaces.
  std::function<Result<std::string>()> selfPath;
  // Whether the release's launcher is to replace the one at selfPath.
  std::function<bool(const Updater&, const Release&, const std::string& selfPath)> selfUpdateDue;
  // Stages the release's launcher; returns the staged executable. The
  // context is the run's: closing the window stops the download, whose
  // bytes are kept for the next attempt.
  std::function<Result<std::string>(const Context&, const Updater&, std::string_view manifest,
                                    const Release&)>
      prepareSelf;
  // Starts the staged launcher as the helper for `target` and waits until it
  // is ready to take over. A cancelled context ends the wait and the helper.
  std::function<Error(const Context&, const Updater&, const std::string& staged,
                      const std::string& target)>
      startSelf;
  // The helper is ready: the launcher must now close (the window posts
  // WM_CLOSE to itself). Runs on the update run's thread.
  std::function<void()> afterHandOff;
};

// The launcher's own steps (its executable path, the self-update decision,
// staging and the helper start). The window passes what closes it as
// `afterHandOff` (posting WM_CLOSE to itself) and builds its worker with
// the result:
//   UpdateWorker worker(defaultWorkerHooks([hwnd] { PostMessageW(hwnd, WM_CLOSE, 0, 0); }));
WorkerHooks defaultWorkerHooks(std::function<void()> afterHandOff = {});

// Launcher builds whose update failed, and the player's pause (update_worker.cpp).
struct FailedLauncherBuilds;
struct PauseChoice;
struct RunGate;

// The window's update runs: the hooks every run takes, the latest run (to
// cancel it) and the launcher builds that failed to take over. The window
// holds one for its life; a run it started may outlive it, and keeps what
// it uses.
class UpdateWorker {
 public:
  explicit UpdateWorker(WorkerHooks hooks = defaultWorkerHooks());
  ~UpdateWorker();
  UpdateWorker(const UpdateWorker&) = delete;
  UpdateWorker& operator=(const UpdateWorker&) = delete;

  // Starts one update run on the window mode's Updater in the background,
  // unless a run or a game launch is under way, the game runs or the
  // launcher is closing (the state's row has no check button). Returns
  // whether a run was started. The run works on its own copy of the Updater.
  //
  // A launcher update that fails (its download, or a helper that never
  // becomes ready) is logged and the same run goes on to install the game;
  // that launcher build is not tried again by this worker.
  //
  // While the player has the download paused, a run checks the manifest
  // as ever but fetches no file: it ends paused with the figures of what
  // the partial files already hold, or ready when there is nothing to fetch.
  bool checkUpdate(const Updater& updater);

  // The player pauses the download: the latest run's transfers end within a
  // fraction of a second, keeping every byte written with its validator, and
  // the run ends in the phase paused. The choice is saved in settings.json
  // of the updater's root, so that it holds at the next start. Does nothing
  // unless the state's row offers pause.
  void pause(const Updater& updater);
  // The player resumes: the choice is saved and a run starts that fetches
  // the rest. Returns whether a run was started.
  bool resume(const Updater& updater);
  // The choice found in settings.json at the start, before the first run.
  void startPaused(bool paused);

  // Cancels the latest run: its fetch, install or launcher hand-off fails
  // promptly with a cancellation, and nothing is logged for it.
  void workerCancel();

  // The launcher closes: from now on no command starts a run or a game
  // (sharedState.closing), and the latest run is cancelled. The window calls
  // this first thing when it closes, so a key still queued behind the close
  // starts nothing that would outlive it.
  void beginClosing();

 private:
  const WorkerHooks hooks_;
  // Shared with the runs.
  const std::shared_ptr<FailedLauncherBuilds> failedSelf_;
  const std::shared_ptr<PauseChoice> pause_;
  // Guards latest_; never held together with uiMutex.
  std::mutex mutex_;
  std::optional<Context> latest_;
  std::shared_ptr<RunGate> latestGate_;
};

// Waits up to `limit` until no run's thread is left; true when none is left.
// The runs of every worker count: their threads are the process's. The
// window cancels its worker's run and then calls this before the window
// mode returns, so no run outlives it: after a cancel the fetch, the
// downloads, the probe (its game ended with everything the game started)
// and a helper's handshake wait (the helper ended too) all stop within a
// fraction of a second. A false answer means a run is still in a step that
// does not look at the cancellation.
bool waitForWorker(std::chrono::milliseconds limit);

// Publishes a failure: its reason, and the phase error when no verified
// build can be started, else offline for network trouble and fallback for
// anything else. With `logRoot`, the failure is also written to the
// error log of that install root. Call with uiMutex held.
void settleFailure(const Error& error, const std::string& logRoot = "");

}  // namespace tarro
