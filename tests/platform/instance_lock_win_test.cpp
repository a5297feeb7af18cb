/*
 * Checks the name instanceLockName makes from a root, and that instanceLock keeps a mutex of that
 * name in existence while its result lives.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/instance_lock.h"

namespace tarro {
namespace {

TEST(InstanceLockWin, MutexNameKeepsTheRootButItsBackslashes) {
  EXPECT_EQ(instanceLockName(R"(C:\Users\player\AppData\Local\TarroMerund\Launcher)"),
            LR"(Local\TarroMerundLauncher-C:_Users_player_AppData_Local_TarroMerund_Launcher)");
  // Space and Ž stay as they are; just the two backslashes of the root become underscores.
  EXPECT_EQ(instanceLockName(R"(D:\Spiele Ž\Launcher)"),
            L"Local\\TarroMerundLauncher-D:_Spiele Ž_Launcher");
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
