#include <gtest/gtest.h>
#include <windows.h>

#include "platform/process.h"
#include "support/test_programs.h"

namespace tarro {
namespace {

// Only the capture pipe may be inherited, even when some other part of the
// launcher holds an inheritable handle at that moment.
TEST(ProcessWin, ChildInheritsOnlyThePipe) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE event = CreateEventW(&sa, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  auto value = std::to_string(reinterpret_cast<uintptr_t>(event));
  auto p = Process::start({.program = test::testProgramPath("process_child"),
                           .args = {"handle", value},
                           .captureOutput = true});
  ASSERT_TRUE(p.has_value()) << p.error().message();
  auto status = p->wait(Context());
  CloseHandle(event);
  ASSERT_TRUE(status.has_value()) << status.error().message();
  EXPECT_EQ(*status, 0) << "the child could use handle " << value;
}

}  // namespace
}  // namespace tarro
