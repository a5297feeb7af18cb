#include <windows.h>

#include <bit>

#include "platform/cpus.h"

namespace tarro {

unsigned usableCpuCount() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
  }
  // Both masks are zero for a process whose threads span several processor
  // groups (machines of more than 64 logical processors): it may use them all.
  const DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return all > 0 ? static_cast<unsigned>(all) : 1;
}

}  // namespace tarro
