#include "app/launcher.h"

namespace tarro {

int launcherMain(const std::vector<std::string>&, const BuildSettings&) { return 0; }

}  // namespace tarro
