#pragma once
// The start of the window mode up to the window itself: install root,
// single-instance lock, the Updater, and the runtime licence notice in the
// install folder. Shared by both targets so its failures are tested natively.
#include "base/build_settings.h"
#include "platform/instance_lock.h"
#include "update/updater.h"

namespace tarro {

struct WindowSession {
  InstanceLock lock;  // held for the whole window run
  Updater updater;
};

Result<WindowSession> startWindowSession(const BuildSettings& settings);

}  // namespace tarro
