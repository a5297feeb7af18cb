#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/process.h"
#include "support/temp_dir.h"
#include "support/test_programs.h"

namespace tarro {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(InstanceLock, SecondLockOnOneRootIsRefusedUntilReleased) {
  TempDir dir;
  std::string root = dir.str("Local/TarroMerund/Launcher");
  auto first = instanceLock(root);
  ASSERT_TRUE(first) << first.error().message();
  auto second = instanceLock(root);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "launcher already running");
  EXPECT_TRUE(lockHeldElsewhere(second.error()));
  // Where the window lives, the holder can be asked to show it; elsewhere
  // nobody is, and the second start stays refused.
#ifdef _WIN32
  const bool asked = true;
#else
  const bool asked = false;
#endif
  EXPECT_EQ(askHolderToShow(root), asked);

  // Moving the lock keeps it held (and askable); only the release frees it.
  InstanceLock moved = std::move(*first);
  EXPECT_TRUE(moved.held());
  EXPECT_FALSE(instanceLock(root));
  EXPECT_EQ(askHolderToShow(root), asked);
  moved.release();
  EXPECT_FALSE(moved.held());
  EXPECT_FALSE(askHolderToShow(root));
  auto third = instanceLock(root);
  EXPECT_TRUE(third) << third.error().message();
}

TEST(InstanceLock, DifferentRootsDoNotBlockEachOther) {
  TempDir dir;
  // On Windows both names are one folder, yet two locks: the name keeps its case.
  auto upper = instanceLock(dir.str("Launcher"));
  auto lower = instanceLock(dir.str("launcher"));
  auto other = instanceLock(dir.str("Other"));
  EXPECT_TRUE(upper && lower && other);
  // A lock that fails for another cause is no other launcher's.
  test::writeFile(dir.path() / "a file", "x");
  auto blocked = instanceLock(dir.str("a file/Launcher"));
#ifndef _WIN32
  ASSERT_FALSE(blocked);
#endif
  if (!blocked) EXPECT_FALSE(lockHeldElsewhere(blocked.error()));
}

// Polls for a condition that another process brings about; generous because
// a cold Wine start can take seconds.
template <class F>
bool eventually(F condition) {
  for (int i = 0; i < 600; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(InstanceLock, FreeAgainOnceTheHolderIsKilled) {
  TempDir dir;
  std::string root = dir.str("Launcher");
  fs::path ready = dir.path() / "ready";
  auto holder = Process::start(
      {test::testProgramPath("lock_holder"), {root, test::u8string(ready)}, "", {}, true});
  ASSERT_TRUE(holder) << holder.error().message();
  ASSERT_TRUE(eventually([&] { return fs::exists(ready); })) << "the holder never took the lock";

  auto refused = instanceLock(root);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "launcher already running");

  ASSERT_FALSE(holder->kill());
  (void)holder->wait(Context());
  EXPECT_TRUE(eventually([&] { return instanceLock(root).has_value(); }));
}

}  // namespace
}  // namespace tarro
