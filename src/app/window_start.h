#pragma once
// The start of the window mode up to the window itself: install root,
// single-instance lock, the Updater, the runtime licence notice in the
// install folder, and (for the window) the artwork's decode. Shared by both targets so its failures
// are tested natively.
#include <memory>
#include <optional>

#include "base/build_settings.h"
#include "draw/artwork.h"
#include "platform/instance_lock.h"
#include "update/updater.h"

namespace tarro {

struct WindowSession {
  InstanceLock lock;  // held for the whole window run
  Updater updater;
  std::unique_ptr<ArtPrefetch> art;  // decoding while the window is made
};

// With decodeArtwork the artwork starts decoding as soon as the lock is
// held: a launcher that finds another one running decodes nothing. None
// when another launcher of this root runs and was asked to show its
// window: this start has nothing more to do. Where nobody could be asked
// the start fails with "launcher already running".
Result<std::optional<WindowSession>> startWindowSession(const BuildSettings& settings,
                                                        bool decodeArtwork = false);

}  // namespace tarro
