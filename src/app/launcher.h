#pragma once
#include <string>
#include <vector>

#include "base/build_settings.h"

namespace tarro {

// Runs exactly one mode for the arguments (without the program name) and
// returns the process exit status.
int launcherMain(const std::vector<std::string>& args, const BuildSettings& settings);

}  // namespace tarro
