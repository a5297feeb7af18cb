#include "support/test_programs.h"

#include <cstdlib>
#include <stdexcept>

namespace tarro::test {

std::string testProgramPath(std::string_view name) {
  const char* dir = std::getenv("TM_TEST_BIN_DIR");
  if (!dir || !*dir) throw std::runtime_error("TM_TEST_BIN_DIR is not set");
  std::string path = std::string(dir) + "/" + std::string(name);
#ifdef _WIN32
  // The tree is a Linux path; Wine maps the Linux root to drive Z:.
  if (path.front() == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  path += ".exe";
#endif
  return path;
}

}  // namespace tarro::test
