/*
 * Starts a window session with artwork decoding and keeps its lock until runUI returns.
 */
#include "app/modes.h"
#include "app/window_start.h"
#include "window/window.h"

namespace tarro {

Error runWindowMode(const BuildSettings& settings) {
  auto session = startWindowSession(settings, true);
  if (!session) return session.error();
  return runUI(session->updater, settings);
}

}  // namespace tarro
