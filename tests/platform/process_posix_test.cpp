#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "platform/process.h"
#include "support/temp_dir.h"
#include "support/test_programs.h"

namespace tarro {
namespace {

// A descriptor some library opened without close-on-exec must not reach the
// game: it would keep files open (and locked) for as long as the game runs.
TEST(ProcessPosix, ChildInheritsNoStrayDescriptors) {
  test::TempDir dir;
  std::string leak = dir.str("leaked descriptor.txt");
  int fd = ::open(leak.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  auto p = Process::start(
      {.program = test::testProgramPath("process_child"), .args = {"fds"}, .captureOutput = true});
  ASSERT_TRUE(p.has_value()) << p.error().message();
  auto status = p->wait(Context());
  ::close(fd);
  ASSERT_TRUE(status.has_value()) << status.error().message();
  EXPECT_EQ(*status, 0);
  // Beyond the standard three only the child's own listing of /proc/self/fd.
  std::istringstream lines(p->output());
  int n;
  std::string target;
  while (lines >> n >> target) {
    if (n > 2) {
      EXPECT_EQ(target.rfind("/proc/", 0), 0u) << n << " " << target;
    }
  }
  EXPECT_NE(p->output().find("\n1 pipe:"), std::string::npos) << p->output();
}

}  // namespace
}  // namespace tarro
