#pragma once
// The record of a started game, kept in the root (the layout's
// gameProcessFile) so that a later launcher run can tell that the game
// still runs.
//
// The run room, the highest of the four: starting the game from the active
// build, watching it, taking a build that dies at once out of service, and
// the headless probe a new build must pass. It may use every room below.
#include <chrono>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "update/install/installer.h"
#include "update/release/json.h"
#include "update/release/release.h"
#include "update/transfer/install_layout.h"
#include "update/transfer/progress.h"

namespace tarro {

// A game that fails sooner than this after its start takes its build down
// with it: the install falls back to the previous build.
inline constexpr std::chrono::seconds earlyExitLimit{15};

// The limits of a game session. The launcher uses the defaults; tests
// shorten them, so that a game outlives the window without a long wait.
struct PlayLimits {
  std::chrono::milliseconds earlyExit = earlyExitLimit;
};

struct gameProcess {
  int64_t PID = 0;
  std::string Path;  // the executable as it was started
  template <class V>
  void fields(V& v) {
    v("pid", PID);
    v("path", Path);
  }
};

// How a game session ended, as far as the launcher can tell without reading
// the builds again.
struct PlayEnd {
  Error error;
  // A verified build is there for the next start. After a session this comes
  // from what the session itself checked: the build it started passed the
  // full check right before the start, and nothing of ours touches it while
  // the game runs; a rollback knows whether the previous build verified.
  // The next start checks the whole build again before it runs anything.
  bool startable = false;
};

// Starts the current build (currentBuild: checked whole first, reported as
// "verifying"), records it in the layout's game process file, reports
// "running" and waits for the game to end. A game that fails within the
// limits' early exit takes its build out of service.
PlayEnd playSession(const ReleaseSource& source, const InstallLayout& layout,
                    const ProgressReports& reports, const PlayLimits& limits);

// Whether a game this install started still runs, by the record a launcher
// left: that process, still running, from a build in versions/.
bool runningGame(const InstallLayout& layout);

}  // namespace tarro
