// The window and the preview draw with GDI and GDI+, which only the Windows
// build has.
#include "app/modes.h"
#include "app/window_start.h"

namespace tarro {

// The start-up checks still run, so their failures read the same on both targets.
Error runWindowMode(const BuildSettings& settings) {
  auto session = startWindowSession(settings);
  if (!session) return session.error();
  if (!*session) return Error();
  return Error("the launcher window needs the Windows build");
}

Error renderPreview(const std::string&, const BuildSettings&) {
  return Error("preview needs the Windows build");
}

}  // namespace tarro
