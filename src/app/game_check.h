#pragma once
// The game check of --make-release: the build folder's game is run the way
// every launcher runs a new build before it switches to it, so a game that
// would fail there is refused before it ships. The publisher owns the game,
// so the refusal shows what the game did.
#include <string>

#include "base/error.h"
#include "update/run/probe.h"

namespace tarro {

// Runs the launcher's own probe on the game at `entryPath` (Windows); the
// native build cannot run a Windows game and refuses, naming
// --no-game-check.
Error checkReleaseGame(const std::string& entryPath);

// The refusal for a game that did not pass: the probe's result, the exit
// status, the time and the game's last lines (escaped for the terminal).
std::string gameCheckRefusal(const ProbeOutcome& outcome);

}  // namespace tarro
