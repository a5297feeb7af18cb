// The window and the preview draw with GDI and GDI+, which only the Windows
// build has.
#include "app/modes.h"

namespace tarro {

Error runWindowMode(const BuildSettings&) {
  return Error("the launcher window needs the Windows build");
}

Error renderPreview(const std::string&) { return Error("preview needs the Windows build"); }

}  // namespace tarro
