#pragma once
// install-id.json: the install's random identity, made once from the
// system's cryptographic random source and kept. It decides which staged
// releases the install takes (update/release/rollout.h); it says nothing
// about the player, and is never sent anywhere nor written to the log.
#include "base/error.h"
#include "update/release/rollout.h"
#include "update/transfer/install_layout.h"

namespace tarro {

// The kept identity; a missing or unreadable one is replaced by a new one,
// written before it is used, so every later check draws the same.
Result<InstallID> installID(const InstallLayout& layout);

}  // namespace tarro
