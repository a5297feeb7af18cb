#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/instance_lock.h"

namespace tarro {
namespace {

TEST(InstanceLockWin, MutexNameKeepsTheRootButItsBackslashes) {
  EXPECT_EQ(instanceLockName(R"(C:\Users\player\AppData\Local\TarroMerund\Launcher)"),
            LR"(Local\TarroMerundLauncher-C:_Users_player_AppData_Local_TarroMerund_Launcher)");
  EXPECT_EQ(instanceLockName(R"(D:\Spiele Ž\Launcher)"),
            L"Local\\TarroMerundLauncher-D:_Spiele Ž_Launcher");
  // The event's own prefix keeps it apart from the mutex of a root that
  // happens to end in the same words.
  EXPECT_EQ(showEventName(R"(D:\Spiele Ž\Launcher)"),
            L"Local\\TarroMerundLauncherShow-D:_Spiele Ž_Launcher");
}

// Asks counted as they arrive on the waiting thread.
struct Asks {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;

  void add() {
    std::lock_guard lock(mutex);
    ++count;
    changed.notify_all();
  }
  // Whether `want` asks have come within a generous bound (a hang fails the
  // test instead of stopping it).
  bool reach(int want) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return count >= want; });
  }
};

// A second start of the same root reaches the holder, also before the
// holder listens; another root reaches nobody, and without a holder nobody
// is asked.
TEST(InstanceLockWin, SecondStartAsksTheHolderOfItsOwnRootOnly) {
  const std::string root = R"(C:\Users\Žofia\AppData\Local\TarroMerund\Launcher)";
  const std::string other = R"(C:\Users\Žofia\AppData\Local\TarroMerund\Other)";
  EXPECT_FALSE(askHolderToShow(root));
  auto lock = instanceLock(root);
  ASSERT_TRUE(lock) << lock.error().message();
  auto second = instanceLock(root);
  ASSERT_FALSE(second);
  EXPECT_TRUE(lockHeldElsewhere(second.error()));
  EXPECT_FALSE(askHolderToShow(other));
  // Before anyone waits: kept until the holder's window takes it.
  EXPECT_TRUE(askHolderToShow(root));
  Asks asks;
  {
    ShowAsks waiting(*lock, [&] { asks.add(); });
    EXPECT_TRUE(asks.reach(1));
    EXPECT_TRUE(askHolderToShow(root));
    EXPECT_TRUE(asks.reach(2));
  }
  // The lock goes, and its event with it.
  lock->release();
  EXPECT_FALSE(askHolderToShow(root));
  std::lock_guard counted(asks.mutex);
  EXPECT_EQ(asks.count, 2);
}

// Other tools (and older launchers) see the lock as this exact named mutex.
TEST(InstanceLockWin, HeldAsTheNamedMutex) {
  const std::string root = R"(C:\Users\Žofia\AppData\Local\TarroMerund\Launcher)";
  auto exists = [&] {
    HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, instanceLockName(root).c_str());
    // Left open, this probe's own handle would keep the mutex alive and fail the last check.
    if (h) CloseHandle(h);
    return h != nullptr;
  };
  {
    auto lock = instanceLock(root);
    ASSERT_TRUE(lock) << lock.error().message();
    EXPECT_TRUE(exists());
  }
  EXPECT_FALSE(exists());
}

}  // namespace
}  // namespace tarro
