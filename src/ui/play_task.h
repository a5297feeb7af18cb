#pragma once
// The play command's background task: checks the active build, starts and
// watches the game, and publishes how the session ended. While a task lives
// it owns the game's display: the state stays running (or busy) until the
// task has written its last state, so neither a second Play nor a check can
// slip in while a crashed build is still being rolled back.
#include <chrono>
#include <functional>

#include "update/updater.h"

namespace tarro {

// What the task runs: Updater::playSession, or a stand-in from a test.
using PlayFunc = std::function<PlayEnd(const Updater&)>;

// The play command. Accepted only when the state allows play (ready, not
// busy, not running) and no task is left; sets busy and the phase
// verifying and starts the task on its own copy of `updater`. False when
// refused, or when no thread could be started: the state is then as found.
bool startPlayTask(const Updater& updater, PlayFunc play = {});

// The once-a-second running-game poll for a game that no play task watches
// (one an update check found already running): once that game has gone, the
// state returns to ready and the answer is true: nothing of the build was
// checked while the game ran, so the caller starts a check (UpdateWorker::checkUpdate).
// A watched game is the task's to settle.
[[nodiscard]] bool pollRunningGame(const Updater& updater);

// True while a play task has not yet published its end.
bool playTaskWatching();

// Waits up to `limit` until every play task's thread has finished; true
// when none is left.
bool waitForPlayTasks(std::chrono::milliseconds limit);

}  // namespace tarro
