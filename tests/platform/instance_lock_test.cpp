#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/wide.h"
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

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

  // Moving the lock keeps it held; only the release frees it.
  InstanceLock moved = std::move(*first);
  EXPECT_TRUE(moved.held());
  EXPECT_FALSE(instanceLock(root));
  moved.release();
  EXPECT_FALSE(moved.held());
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
}

// A child process that holds the lock until it is killed.
class LockHolder {
 public:
  LockHolder(const std::string& root, const std::string& readyFile) {
    std::string bin = std::getenv("TM_TEST_BIN_DIR") ? std::getenv("TM_TEST_BIN_DIR") : ".";
#ifdef _WIN32
    if (bin.starts_with("/")) bin = "Z:" + bin;  // a Linux path seen from inside Wine
    std::wstring cmd = L"\"" + wide(bin) + L"\\lock_holder.exe\" \"" + wide(root) + L"\" \"" +
                       wide(readyFile) + L"\"";
    for (auto& c : cmd) c = c == L'/' ? L'\\' : c;
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    started_ =
        CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    if (started_) {
      CloseHandle(pi.hThread);
      process_ = pi.hProcess;
    }
#else
    std::string program = bin + "/lock_holder";
    char* argv[] = {program.data(), const_cast<char*>(root.c_str()),
                    const_cast<char*>(readyFile.c_str()), nullptr};
    started_ = posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) == 0;
#endif
  }
  ~LockHolder() { kill(); }

  bool started() const { return started_; }
  void kill() {
    if (!started_) return;
    started_ = false;
#ifdef _WIN32
    TerminateProcess(process_, 9);
    WaitForSingleObject(process_, INFINITE);
    CloseHandle(process_);
#else
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
#endif
  }

 private:
  bool started_ = false;
#ifdef _WIN32
  HANDLE process_ = nullptr;
#else
  pid_t pid_ = 0;
#endif
};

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
  LockHolder holder(root, test::u8string(ready));
  ASSERT_TRUE(holder.started());
  ASSERT_TRUE(eventually([&] { return fs::exists(ready); })) << "the holder never took the lock";

  auto refused = instanceLock(root);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "launcher already running");

  holder.kill();
  EXPECT_TRUE(eventually([&] { return instanceLock(root).has_value(); }));
}

}  // namespace
}  // namespace tarro
