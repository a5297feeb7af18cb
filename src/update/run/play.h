#pragma once
// The record of a started game, kept in game-process.json so that a later
// launcher run can tell that the game still runs.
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

namespace tarro {

inline constexpr const char* gameProcessFile = "game-process.json";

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

// Running the game: the run room's part of the updater.
struct GameRunner : Installer {
  PlayLimits Limits;

  Error play() const { return playSession().error; }
  PlayEnd playSession() const;
  bool runningGame() const;
};

}  // namespace tarro
