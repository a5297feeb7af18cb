#include <sched.h>

#include <cerrno>
#include <thread>

#include "platform/cpus.h"

namespace tarro {

unsigned usableCpuCount() {
#ifdef __linux__
  // The kernel refuses a set smaller than its own (EINVAL): a machine of
  // more than 1024 processors needs a larger one.
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 4) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (!set) break;
    const size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const int rc = sched_getaffinity(0, size, set);
    const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
    const int err = errno;
    CPU_FREE(set);
    if (rc == 0 && count > 0) return static_cast<unsigned>(count);
    if (rc != 0 && err != EINVAL) break;
  }
#endif
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1;
}

}  // namespace tarro
