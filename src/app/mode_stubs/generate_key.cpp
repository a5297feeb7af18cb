// Stand-in until the real mode is built; see CMakeLists.txt for why it never
// overrides a real definition.
#include "app/modes.h"

namespace tarro {

Error generateKey(const std::string&) {
  return Error("generate-key is not available in this build");
}

}  // namespace tarro
