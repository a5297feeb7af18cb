// Prints the number of processors this process may use, and exits 1 when
// it is not the one expected: run under `taskset`, it shows that a mask set
// before the start (by the player, a shortcut or a job system) is seen.
//   cpu_count [expected]
#include <cstdio>
#include <string>
#include <vector>

#include "platform/cpus.h"

#ifdef _WIN32
#include "base/wide.h"
#endif

namespace {

int run(const std::vector<std::string>& args) {
  const unsigned count = tarro::usableCpuCount();
  std::printf("%u\n", count);
  if (!args.empty() && std::to_string(count) != args[0]) {
    std::fprintf(stderr, "expected %s usable processors, found %u\n", args[0].c_str(), count);
    return 1;
  }
  return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return run(tarro::narrowArguments(argc, argv)); }
#else
int main(int argc, char** argv) { return run({argv + 1, argv + argc}); }
#endif
