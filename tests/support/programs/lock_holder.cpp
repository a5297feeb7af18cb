// Takes the instance lock for an install root, announces it by creating a
// file, then holds it until killed.
//   lock_holder <install root> <ready file>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/instance_lock.h"
#include "update/install/store.h"

#ifdef _WIN32
#include "base/wide.h"
#endif

namespace {

int run(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: lock_holder <install root> <ready file>\n");
    return 2;
  }
  auto lock = tarro::instanceLock(args[0]);
  if (!lock) {
    std::fprintf(stderr, "%s\n", lock.error().message().c_str());
    return 1;
  }
  if (tarro::Error e = tarro::atomicBytes(args[1], "locked")) {
    std::fprintf(stderr, "%s\n", e.message().c_str());
    return 1;
  }
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args = tarro::narrowArguments(argc, argv);
  return run(args);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
