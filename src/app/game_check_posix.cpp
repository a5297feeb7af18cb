#include "app/game_check.h"

namespace tarro {

// Launchers probe a build by running its Windows game, which this build
// cannot run; a release published from here is checked on Windows, or the
// publisher says it is not checked.
Error checkReleaseGame(const std::string&) {
  return Error(
      "the game check needs the Windows build (launchers run TarroMerund.exe): run "
      "--make-release there, or pass --no-game-check");
}

}  // namespace tarro
