#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/process.h"
#include "support/temp_dir.h"
#include "support/test_programs.h"

namespace tarro {
namespace {

using namespace std::chrono_literals;

std::string child() { return test::testProgramPath("process_child"); }

// The process id a "tree" or "later" child writes once it has started its
// own child.
void terminate(int64_t pid) {
  if (HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid))) {
    TerminateProcess(h, 1);
    WaitForSingleObject(h, 60000);
    CloseHandle(h);
  }
}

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

// Before Windows 8 a process that runs in a job cannot put its child in a
// job of its own; Wine's jobs nest, so the refusal is acted out here. Where
// the job we run in lets children break away, the child is started again
// outside it and owned after all; where it does not, the child runs
// unowned and says so. Either way one child runs, and its output arrives
// whole.
TEST(ProcessWin, OwnsTheTreeWhereJobsDoNotNest) {
  struct Case {
    const char* name;
    int refused;  // assignments refused before the system's own are made
    bool mayBreakAway;
    bool owned;
    int assignments;
  };
  const Case cases[] = {
      {"enclosing job lets children break away", 1, true, true, 2},
      {"enclosing job holds its children", 1, false, false, 1},
      {"the copy that broke away is refused too", 2, true, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    detail::JobJoin join{.assign =
                             [&](void* job, void* process) {
                               if (++calls <= c.refused) {
                                 SetLastError(ERROR_ACCESS_DENIED);
                                 return false;
                               }
                               return AssignProcessToJobObject(job, process) != 0;
                             },
                         .mayBreakAway = [&] { return c.mayBreakAway; }};

    auto p = Process::start({.program = child(),
                             .args = {"interleave"},
                             .hidden = true,
                             .captureOutput = true,
                             .ownTree = true},
                            join);
    ASSERT_TRUE(p.has_value()) << p.error().message();
    EXPECT_EQ(p->ownsTree(), c.owned);
    EXPECT_EQ(calls, c.assignments);
    auto status = p->wait(Context().withTimeout(60s));
    ASSERT_TRUE(status.has_value()) << status.error().message();
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(p->output(), "out1\nerr1\nout2\nerr2\n");

    // What ownsTree() promises: kill() ends what the child started.
    calls = 0;
    test::TempDir dir;
    const auto pidFile = dir.path() / "grandchild.pid";
    auto tree = Process::start(
        {.program = child(), .args = {"tree", test::u8string(pidFile), "120000"}, .ownTree = true},
        join);
    ASSERT_TRUE(tree.has_value()) << tree.error().message();
    const int64_t grandchild = test::awaitPid(pidFile);
    ASSERT_GT(grandchild, 0) << "the child started nothing";
    auto image = processPath(grandchild);
    ASSERT_TRUE(image.has_value()) << image.error().message();
    EXPECT_FALSE(tree->kill());
    EXPECT_TRUE(tree->wait(Context().withTimeout(60s)).has_value());
    if (c.owned) {
      EXPECT_EQ(image->handle.wait(60s), ProcessHandle::WaitResult::signalled);
    } else {
      EXPECT_EQ(image->handle.wait(500ms), ProcessHandle::WaitResult::timeout);
      terminate(grandchild);
    }
  }
}

// Once given up, what the child starts is none of ours: it is not put in
// the job we held the child in, so a program the self-update helper starts
// can hold jobs of its own even where jobs do not nest. Until then it is.
TEST(ProcessWin, WhatADetachedChildStartsIsOutsideOurJob) {
  BOOL inJob = FALSE;
  ASSERT_TRUE(IsProcessInJob(GetCurrentProcess(), nullptr, &inJob));
  if (inJob) GTEST_SKIP() << "this test runs in a job, and so does everything it starts";
  for (bool detached : {false, true}) {
    SCOPED_TRACE(detached ? "detached" : "owned");
    test::TempDir dir;
    const auto go = dir.path() / "go";
    const auto pidFile = dir.path() / "grandchild.pid";
    auto p =
        Process::start({.program = child(),
                        .args = {"later", test::u8string(go), test::u8string(pidFile), "120000"},
                        .ownTree = true});
    ASSERT_TRUE(p.has_value()) << p.error().message();
    const int64_t pid = p->pid();
    if (detached) p->detach();
    test::writeFile(go, "");
    const int64_t grandchild = test::awaitPid(pidFile);
    ASSERT_GT(grandchild, 0) << "the child started nothing";
    // Wine's IsProcessInJob wants the full query right.
    HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(grandchild));
    ASSERT_NE(h, nullptr) << GetLastError();
    BOOL grandchildInJob = FALSE;
    EXPECT_TRUE(IsProcessInJob(h, nullptr, &grandchildInJob)) << GetLastError();
    CloseHandle(h);
    EXPECT_EQ(grandchildInJob != FALSE, !detached);
    if (detached) {
      terminate(grandchild);
      terminate(pid);
    }
  }
}

}  // namespace
}  // namespace tarro
