/*
 * Drives Process with a real child program and checks what arrives in the child, what comes back,
 * and which processes survive. The child's first argument picks its behaviour, such as "echo",
 * "sleep" or "tree". Tests about input go through echo(), which wraps runChild() and decodes the
 * JSON the child printed; tests about lifetime call Process::start() themselves and watch
 * processes through the handles processPath() returns. Such a handle has to be taken while the
 * process still runs, because the lookup by id is expected to fail once it is gone.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_programs.h"
#include "update/release/json.h"

#ifdef _WIN32
#include <windows.h>

#include "base/wide.h"
#endif

namespace tarro {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// What the "echo" child reports about itself. json::decode fills it through fields(), so the key
// strings there must match the ones the child prints.
struct Echo {
  std::vector<std::string> args;
  std::string cwd;
  std::vector<std::string> env;
  template <class V>
  void fields(V& v) {
    v("args", args);
    v("cwd", cwd);
    v("env", env);
  }
};

std::string child() { return test::testProgramPath("process_child"); }

// Runs the child to its end and returns what it printed.
std::string runChild(ProcessOptions o) {
  // Taking the options by value lets this overwrite the program and force capture without touching
  // the caller's copy.
  o.program = child();
  o.captureOutput = true;
  auto p = Process::start(o);
  if (!p) {
    // A fatal ASSERT_ returns without a value and so cannot be used in a function that returns a
    // string; the failure is recorded and an empty output goes back instead.
    ADD_FAILURE() << p.error().message();
    return "";
  }
  auto status = p->wait(Context());
  EXPECT_TRUE(status.has_value()) << status.error().message();
  if (status) {
    EXPECT_EQ(*status, 0) << p->output();
  }
  return p->output();
}

Echo echo(ProcessOptions o) {
  // The mode word goes in front of the caller's arguments, and the child leaves it out of its
  // report: {"a", "b"} is sent as echo a b and comes back as {"a", "b"}.
  o.args.insert(o.args.begin(), "echo");
  std::string out = runChild(o);
  auto e = json::decode<Echo>(out);
  EXPECT_TRUE(e.has_value()) << out;
  // Undecodable output has already failed the test above; the empty Echo lets the caller go on to
  // its own comparison instead of reading a missing value.
  return e.value_or(Echo{});
}

// The process id a "tree" child writes once it has started its own child.
bool samePath(const std::string& a, const std::string& b) {
  std::error_code ec;
  // Compares the files themselves, not their spelling, so links or a different case do not matter.
  // With the error code overload a path that cannot be looked up gives false instead of throwing.
  return std::filesystem::equivalent(test::u8path(a), test::u8path(b), ec);
}

TEST(Process, ArgumentsArriveIntact) {
  // Each row targets a way a command line can be split or unescaped wrongly. On Windows the
  // arguments travel as one string: "C:\Program Files\Tarro Merund\" needs quotes for its spaces,
  // and its last backslash would then escape the closing quote unless it is doubled.
  const std::vector<std::vector<std::string>> rows = {
      {"plain", "two words", "tab\there", "new\nline"},
      {"", "between empties", ""},
      {"say \"hi\"", "\"", "\"\"", "a\\\"b", "\\\"quoted\\\""},
      {"C:\\Games\\", "C:\\Program Files\\Tarro Merund\\", "\\\\", "\\\\server\\share\\",
       "back\\slash"},
      {"Žofia čítač", "Дмитрий", "日本語", "emoji 😀"},
      {"%PATH%", "^&|<>()", "--flag=va lue", "'single'"},
  };
  for (const auto& args : rows) {
    SCOPED_TRACE(json::encodeCompact(args));
    ProcessOptions o;
    o.args = args;
    EXPECT_EQ(echo(o).args, args);
  }
}

TEST(Process, StartsInTheGivenFolder) {
  TempDir dir;
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden" : "normal");
    ProcessOptions o;
    o.workingDirectory = dir.str();
    o.hidden = hidden;
    Echo e = echo(o);
    EXPECT_TRUE(samePath(e.cwd, dir.str())) << e.cwd;
  }
}

TEST(Process, AddedVariableWinsOverInherited) {
  struct Row {
    const char* inheritedName;
    std::vector<std::string> expected;
  };
  // The inherited value is 0 and the added one 1, so the survivor shows which won. Where names are
  // case-sensitive, the lower-case row keeps both variables.
  const Row rows[] = {
      {"KV_DISABLE_UPDATES", {"KV_DISABLE_UPDATES=1"}},
#ifdef _WIN32
      // Windows looks names up without regard to case: one variable.
      {"kv_disable_updates", {"KV_DISABLE_UPDATES=1"}},
#else
      {"kv_disable_updates", {"kv_disable_updates=0", "KV_DISABLE_UPDATES=1"}},
#endif
  };
  // Shows that extras are added to the inherited environment and do not replace it.
  test::ScopedEnv other("TM_INHERITED", "kept as it was");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.inheritedName);
    test::ScopedEnv inherited(row.inheritedName, "0");
    ProcessOptions o;
    o.extraEnvironment = {"KV_DISABLE_UPDATES=1"};
    std::vector<std::string> expected = row.expected;
    expected.insert(expected.begin(), "TM_INHERITED=kept as it was");
    Echo e = echo(o);
    // The order of variables is not part of the promise, so both sides are sorted. Comparing whole
    // lists also catches a leftover duplicate of the overridden name.
    std::sort(e.env.begin(), e.env.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(e.env, expected);
  }
}

TEST(Process, EnvironmentIsInheritedWithoutExtras) {
  test::ScopedEnv inherited("KV_DISABLE_UPDATES", "0");
  EXPECT_EQ(echo({}).env, std::vector<std::string>{"KV_DISABLE_UPDATES=0"});
}

TEST(Process, CapturesBothStreamsInArrivalOrder) {
  ProcessOptions o;
  o.args = {"interleave"};
  // Collecting the streams separately and joining them afterwards would give out1, out2, err1,
  // err2 and fail here.
  EXPECT_EQ(runChild(o), "out1\nerr1\nout2\nerr2\n");
}

TEST(Process, ReportsExitStatus) {
  // 200 lies above 127: passed through a signed byte it would come back as -56.
  for (int code : {0, 1, 3, 200}) {
    SCOPED_TRACE(code);
    auto p = Process::start({.program = child(), .args = {"exit", std::to_string(code)}});
    ASSERT_TRUE(p.has_value()) << p.error().message();
    auto status = p->wait(Context());
    ASSERT_TRUE(status.has_value()) << status.error().message();
    EXPECT_EQ(*status, code);
  }
}

TEST(Process, StartFailsForMissingOrUnrunnableProgram) {
  TempDir dir;
  test::writeFile(dir.path() / "not a program.exe", "plain text, not an executable");
  // A missing file, a folder, a file with no executable format and an empty name. Each has to fail
  // in start() itself, not later as an exit status.
  const std::string rows[] = {dir.str("missing.exe"), dir.str(), dir.str("not a program.exe"), ""};
  for (const auto& program : rows) {
    SCOPED_TRACE(program);
    auto p = Process::start({.program = program, .captureOutput = true});
    ASSERT_FALSE(p.has_value());
    EXPECT_FALSE(p.error().message().empty());
  }
}

// The context ends the wait and the child with it, long before the child
// would have finished by itself.
TEST(Process, ContextEndKillsChild) {
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "deadline");
    auto p = Process::start({.program = child(), .args = {"sleep", "120000"}});
    ASSERT_TRUE(p.has_value()) << p.error().message();
    int64_t pid = p->pid();
    Context ctx = cancel ? Context().withCancel() : Context().withTimeout(300ms);
    // Declared outside the if because a jthread joins when destroyed: inside it, the cancel would
    // be over before wait() began, and the case of a wait already in progress would go untested.
    std::jthread canceller;
    if (cancel) {
      // The lambda holds its own copy of the context; cancelling that copy has to reach the one
      // wait() was given.
      canceller = std::jthread([ctx] {
        std::this_thread::sleep_for(300ms);
        ctx.cancel();
      });
    }
    auto begin = std::chrono::steady_clock::now();
    auto status = p->wait(ctx);
    // Half of the child's 120 s sleep, so a wait that merely outlasted the child cannot pass.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 60s);
    ASSERT_FALSE(status.has_value());
    EXPECT_TRUE(status.error().is(cancel ? ErrorKind::canceled : ErrorKind::deadline))
        << status.error().message();
    *p = Process();
    // Looked up only after the Process object is replaced, since on Windows an open handle keeps
    // an ended process findable by its id.
    EXPECT_FALSE(processPath(pid).has_value());
  }
}

TEST(Process, KillEndsChild) {
  auto p = Process::start({.program = child(), .args = {"sleep", "120000"}});
  ASSERT_TRUE(p.has_value()) << p.error().message();
  // kill() returns an error value, so false means success.
  ASSERT_FALSE(p->kill());
  auto status = p->wait(Context().withTimeout(60s));
  ASSERT_TRUE(status.has_value()) << status.error().message();
  EXPECT_NE(*status, 0);
  EXPECT_FALSE(p->kill()) << "killing an ended child is not an error";
}

TEST(Process, DestroyingUnwaitedChildKillsIt) {
  auto p = Process::start({.program = child(), .args = {"sleep", "120000"}});
  ASSERT_TRUE(p.has_value()) << p.error().message();
  // Taken before the Process is destroyed: the handle follows this very process, whereas its bare
  // id could be reused by then.
  auto image = processPath(p->pid());
  ASSERT_TRUE(image.has_value()) << image.error().message();
  *p = Process();
  EXPECT_EQ(image->handle.wait(60s), ProcessHandle::WaitResult::signalled);
}

// A child given up runs on, with whatever it started, after the Process
// object and whoever held it are gone; an owned one too (on Windows its job
// then no longer ends it on close, which our own end would otherwise do).
TEST(Process, DetachedChildRunsOn) {
  for (bool ownTree : {false, true}) {
    SCOPED_TRACE(ownTree ? "owned" : "not owned");
    test::TempDir dir;
    const auto pidFile = dir.path() / "grandchild.pid";
    // Both run until told to stop, so whatever ends them earlier is ours.
    const auto stop = dir.path() / "stop";
    auto p =
        Process::start({.program = child(),
                        .args = {"tree", test::u8string(pidFile), "--until", test::u8string(stop)},
                        .ownTree = ownTree});
    ASSERT_TRUE(p.has_value()) << p.error().message();
    EXPECT_EQ(p->ownsTree(), ownTree);
    const int64_t grandchild = test::awaitPid(pidFile);
    ASSERT_GT(grandchild, 0) << "the child started nothing";
    // Both handles are opened before the detach, as afterwards they are the test's only hold on
    // the two processes.
    auto childImage = processPath(p->pid());
    auto grandchildImage = processPath(grandchild);
    ASSERT_TRUE(childImage.has_value()) << childImage.error().message();
    ASSERT_TRUE(grandchildImage.has_value()) << grandchildImage.error().message();
    p->detach();
    EXPECT_FALSE(p->ownsTree());
    *p = Process();
    // Time for an end that the detach failed to prevent to show.
    EXPECT_EQ(childImage->handle.wait(500ms), ProcessHandle::WaitResult::timeout);
    // No further delay is needed, as the wait on the child has already given the grandchild its
    // 500 ms.
    EXPECT_EQ(grandchildImage->handle.wait(0ms), ProcessHandle::WaitResult::timeout);
    // Ends both processes, which shows that they were still working and not just slow to die.
    test::writeFile(stop, "");
    EXPECT_EQ(childImage->handle.wait(60s), ProcessHandle::WaitResult::signalled);
    EXPECT_EQ(grandchildImage->handle.wait(60s), ProcessHandle::WaitResult::signalled);
  }
}

// A child that started a program of its own: with ownTree, whatever ends the
// child ends that program too, so a cancelled question leaves nothing
// running that could hold files open.
TEST(Process, OwnTreeEndsWhatTheChildStarted) {
  enum class End { cancelledWait, kill, destroy };
  for (End end : {End::cancelledWait, End::kill, End::destroy}) {
    SCOPED_TRACE(static_cast<int>(end));
    test::TempDir dir;
    const auto pidFile = dir.path() / "grandchild.pid";
    auto p = Process::start(
        {.program = child(), .args = {"tree", test::u8string(pidFile), "120000"}, .ownTree = true});
    ASSERT_TRUE(p.has_value()) << p.error().message();
    EXPECT_TRUE(p->ownsTree());
    const int64_t grandchild = test::awaitPid(pidFile);
    ASSERT_GT(grandchild, 0) << "the child started nothing";
    auto image = processPath(grandchild);
    ASSERT_TRUE(image.has_value()) << image.error().message();
    switch (end) {
      case End::cancelledWait: {
        // Cancelled before the wait starts: wait() must still end the whole tree, not just return
        // early with the error.
        Context ctx;
        ctx.cancel();
        auto status = p->wait(ctx);
        ASSERT_FALSE(status.has_value());
        EXPECT_TRUE(status.error().is(ErrorKind::canceled)) << status.error().message();
        break;
      }
      case End::kill:
        EXPECT_FALSE(p->kill());
        // After kill() the wait reports a status, unlike the cancelled wait above, which reports
        // an error.
        EXPECT_TRUE(p->wait(Context()).has_value());
        break;
      case End::destroy:
        *p = Process();
        break;
    }
    EXPECT_EQ(image->handle.wait(60s), ProcessHandle::WaitResult::signalled);
  }
}

TEST(ProcessPath, NamesImageOfLiveProcessOnly) {
  auto p = Process::start({.program = child(), .args = {"sleep", "120000"}});
  ASSERT_TRUE(p.has_value()) << p.error().message();
  int64_t pid = p->pid();
  {
    // The inner scope closes this handle before the id is looked up again below; left open, it
    // could keep the ended process findable on Windows.
    auto image = processPath(pid);
    ASSERT_TRUE(image.has_value()) << image.error().message();
    EXPECT_TRUE(samePath(image->path, child())) << image->path;
    EXPECT_TRUE(image->handle);
    EXPECT_EQ(image->handle.wait(0ms), ProcessHandle::WaitResult::timeout);
    // Zero only polls and 100 ms really blocks; both must report a timeout while the child lives.
    EXPECT_EQ(image->handle.wait(100ms), ProcessHandle::WaitResult::timeout);
    ASSERT_FALSE(p->kill());
    EXPECT_EQ(image->handle.wait(60s), ProcessHandle::WaitResult::signalled);
  }
  ASSERT_TRUE(p->wait(Context()).has_value());
  *p = Process();
  // An id that was valid until just now, then two that never name a process the caller could open;
  // each failure must carry the system's own error code.
  for (int64_t dead : {pid, int64_t{0}, int64_t{-1}}) {
    SCOPED_TRACE(dead);
    auto image = processPath(dead);
    ASSERT_FALSE(image.has_value());
    EXPECT_NE(image.error().systemCode(), 0) << image.error().message();
  }
}

TEST(ProcessPath, OwnProcessMatchesSelfPath) {
  auto self = selfExecutablePath();
  ASSERT_TRUE(self.has_value()) << self.error().message();
  EXPECT_TRUE(std::filesystem::is_regular_file(test::u8path(*self))) << *self;
  auto image = processPath(currentProcessId());
  ASSERT_TRUE(image.has_value()) << image.error().message();
  EXPECT_TRUE(samePath(image->path, *self)) << image->path << " vs " << *self;
  // stem() drops an .exe suffix, so one name fits every platform. Renaming the test binary breaks
  // this line.
  EXPECT_EQ(test::u8path(*self).stem(), "platform_process_test");
}

}  // namespace
}  // namespace tarro
