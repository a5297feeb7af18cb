// The apply-self mode: this executable, staged by the launcher, replaces it.
#include "app/modes.h"
#include "platform/process.h"
#include "update/install/self_update.h"

namespace tarro {

Error applySelf(int64_t parentPid, const std::string& target, const BuildSettings& settings) {
  auto self = selfExecutablePath();
  if (!self) return self.error();
  return applySelfAt(*self, parentPid, target, settings);
}

}  // namespace tarro
