// Stand-in until the window is built; see CMakeLists.txt for why it never
// overrides a real definition. It already runs the real start-up checks.
#include "app/modes.h"
#include "app/window_start.h"

namespace tarro {

Error runWindowMode(const BuildSettings& settings) {
  auto session = startWindowSession(settings);
  if (!session) return session.error();
  return Error("the launcher window is not available in this build");
}

}  // namespace tarro
