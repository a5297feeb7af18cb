#include "support/test_programs.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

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

int64_t awaitPid(const std::filesystem::path& file) {
  using namespace std::chrono_literals;
  const auto limit = std::chrono::steady_clock::now() + 60s;
  // Under Wine the renamed file's name can show a moment before the file
  // opens (the renaming process still holds it), so a failed read is tried
  // again rather than taken as an answer.
  while (std::chrono::steady_clock::now() < limit) {
    std::ifstream in(file, std::ios::binary);
    int64_t pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(20ms);
  }
  return 0;
}

}  // namespace tarro::test
