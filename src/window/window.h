#pragma once
// The launcher window: runs on the calling thread until the window closes.
#include <string>

#include "base/build_settings.h"
#include "base/error.h"
#include "platform/instance_lock.h"
#include "update/updater.h"

namespace tarro {

// Called once the install root, the instance lock and the Updater exist.
// Installs the progress callback on the Updater, restores the language and
// the cached news, creates the window, starts the first check and runs the
// message loop. Returns an error only when the window could not be made.
// While it runs, another start of the same install root (an ask through
// `lock`) brings the window to the front, restored if minimised.
// Windows-only.
Error runUI(Updater& updater, const BuildSettings& settings, const InstanceLock& lock);

// The reason a start could not show the window, in a message box, for a
// player who never sees standard error.
void showStartFailure(const std::string& reason);

}  // namespace tarro
