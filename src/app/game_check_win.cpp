/*
 * Runs the probe under probeTimeLimit and builds the refusal only on failure.
 */
#include "app/game_check.h"

namespace tarro {

Error checkReleaseGame(const std::string& entryPath) {
  ProbeOutcome outcome = probeGameDetailed(entryPath, probeTimeLimit);
  if (!outcome.error) return {};
  return Error(gameCheckRefusal(outcome));
}

}  // namespace tarro
