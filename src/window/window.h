#pragma once
// The launcher window: runs on the calling thread until the window closes.
#include "base/build_settings.h"
#include "base/error.h"
#include "update/updater.h"

namespace tarro {

// Called once the install root, the instance lock and the Updater exist.
// Installs the progress callback on the Updater, restores the language and
// the cached news, creates the window, starts the first check and runs the
// message loop. Returns an error only when the window could not be made.
// Windows-only.
Error runUI(Updater& updater, const BuildSettings& settings);

}  // namespace tarro
