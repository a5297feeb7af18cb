/*
 * Hashes an install's identity together with the release's rollout key, and admits the install
 * when the resulting number is below the release's percentage.
 */
#include "update/release/rollout.h"

#include "update/release/crypto.h"

namespace tarro {

int cohortOf(const InstallID& id, std::string_view rolloutKey) {
  Sha256 hash;
  hash.update(id.data(), id.size());
  hash.update(rolloutKey);
  const std::string digest = hash.digest();
  uint64_t number = 0;
  for (size_t i = 0; i < 8; ++i) number = number << 8 | static_cast<uint8_t>(digest[i]);
  return static_cast<int>(number % 100);
}

bool inRollout(const Release& release, const InstallID& id) {
  const int64_t percent = release.rolloutPercent();
  // checkRelease lets the key be empty only at 100 percent, where no number is drawn.
  if (percent >= 100) return true;
  return cohortOf(id, release.RolloutKey) < percent;
}

}  // namespace tarro
