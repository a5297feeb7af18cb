#include "app/modes.h"
#include "app/window_start.h"
#include "platform/environment.h"
#include "window/frame_policy.h"
#include "window/window.h"

namespace tarro {

namespace {

Error startFailed(const BuildSettings& settings, Error e) {
  // A smoke run is a test's: its standard error carries the reason (the
  // entry point prints it), and no test waits on a box.
  if (!smokeRunActive(settings.insecureAllowed(), environmentValue("TM_LAUNCHER_TEST_SMOKE"))) {
    showStartFailure(e.message());
  }
  return e;
}

}  // namespace

Error runWindowMode(const BuildSettings& settings) {
  auto session = startWindowSession(settings, true);
  if (!session) return startFailed(settings, session.error());
  if (!*session) return Error();  // the running launcher shows its window
  if (Error e = runUI((*session)->updater, settings, (*session)->lock)) {
    return startFailed(settings, std::move(e));
  }
  return Error();
}

}  // namespace tarro
