// Stand-in until the real mode is built; see CMakeLists.txt for why it never
// overrides a real definition.
#include "app/modes.h"

namespace tarro {

Error runWindowMode(const BuildSettings&) {
  return Error("the launcher window is not available in this build");
}

}  // namespace tarro
