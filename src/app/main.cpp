// Process entry: converts the command line to UTF-8 text and runs one mode.
#include <string>
#include <vector>

#include "app/launcher.h"
#include "base/build_settings.h"

#ifdef _WIN32
#include "base/wide.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args = tarro::narrowArguments(argc, argv);
  return tarro::launcherMain(args, tarro::buildSettings());
}
#else
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return tarro::launcherMain(args, tarro::buildSettings());
}
#endif
