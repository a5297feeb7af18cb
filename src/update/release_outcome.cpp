// What a fetched release means for this install beyond its files: whether
// a staged rollout reaches it, and whether a failed update must be waited
// for before the game is played again.
#include "update/install/install_id.h"
#include "update/release/rollout.h"
#include "update/updater.h"

namespace tarro {

Result<bool> Updater::takesRelease(const Release& release, bool hasBuild) const {
  if (!hasBuild || release.rolloutPercent() >= 100) return true;
  auto id = installID(Layout);
  if (!id) return fail(id.error());
  return inRollout(release, *id);
}

bool Updater::requiredPending() const { return state().RequiredPending != 0; }

Error Updater::recordOutcome(const Release& release, bool failedToInstall) const {
  InstallState s = state();
  // Downgrades are refused before a release gets here, so the release is
  // the channel's newest word: it replaces whatever was pending before it.
  const int64_t pending = failedToInstall && release.Required ? release.Generation : 0;
  if (s.RequiredPending == pending) return Error();
  s.RequiredPending = pending;
  return writeState(s);
}

}  // namespace tarro
