#include "platform/cpus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace tarro {
namespace {

// The processors the affinity mask allows, read without the code under test.
std::vector<int> allowedCpus() {
  std::vector<int> cpus;
#ifdef _WIN32
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return cpus;
  for (int i = 0; i < 64; ++i) {
    if (process & (DWORD_PTR{1} << i)) cpus.push_back(i);
  }
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int i = 0; i < CPU_SETSIZE; ++i) {
    if (CPU_ISSET(i, &set)) cpus.push_back(i);
  }
#endif
  return cpus;
}

bool restrictTo(const std::vector<int>& cpus) {
#ifdef _WIN32
  DWORD_PTR mask = 0;
  for (int i : cpus) mask |= DWORD_PTR{1} << i;
  return SetProcessAffinityMask(GetCurrentProcess(), mask) != 0;
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int i : cpus) CPU_SET(i, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
#endif
}

// A pool sized from this count runs as many threads as the process may use,
// however many the machine has.
TEST(UsableCpuCount, FollowsTheAffinityMask) {
  const std::vector<int> all = allowedCpus();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(usableCpuCount(), all.size());

  std::vector<std::vector<int>> masks = {{all.front()}, {all.back()}};
  if (all.size() >= 3) masks.push_back({all[0], all[2]});  // not a prefix of the machine's
  for (const std::vector<int>& mask : masks) {
    SCOPED_TRACE("mask of " + std::to_string(mask.size()) + " from CPU " +
                 std::to_string(mask.front()));
    ASSERT_TRUE(restrictTo(mask));
    EXPECT_EQ(usableCpuCount(), mask.size());
  }
  ASSERT_TRUE(restrictTo(all));
  EXPECT_EQ(usableCpuCount(), all.size());
}

}  // namespace
}  // namespace tarro
