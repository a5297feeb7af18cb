// Stand-in until the real mode is built; see CMakeLists.txt for why it never
// overrides a real definition.
#include "app/modes.h"

namespace tarro {

Error applySelf(int64_t, const std::string&, const BuildSettings&) {
  return Error("apply-self is not available in this build");
}

}  // namespace tarro
