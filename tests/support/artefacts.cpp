/*
 * Takes the base folder from an environment variable, or the working directory when that is unset
 * or empty.
 */
#include "support/artefacts.h"

#include <algorithm>
#include <cstdlib>

#include "support/temp_dir.h"

namespace tarro::test {

std::filesystem::path artefactDir(const std::string& sub) {
  const char* bin = std::getenv("TM_TEST_BIN_DIR");
  std::string dir = bin && *bin ? std::string(bin) : std::string(".");
#ifdef _WIN32
  // On Windows "/b/tests" becomes "Z:/b/tests" here and "Z:\b\tests" below; a path with its own
  // drive keeps it.
  if (dir.front() == '/') dir = "Z:" + dir;
  std::replace(dir.begin(), dir.end(), '/', '\\');
#endif
  std::filesystem::path p = u8path(dir) / "artefacts";
  if (!sub.empty()) p /= u8path(sub);
  std::filesystem::create_directories(p);
  return p;
}

}  // namespace tarro::test
