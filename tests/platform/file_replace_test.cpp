#include "platform/file_replace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/system_error.h"
#include "support/temp_dir.h"

namespace tarro {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(ReplaceFile, MovesOverWhateverIsThere) {
  struct Case {
    const char* name;
    bool source;
    const char* target;  // nullptr: no target; "/": a folder with a file in it
    bool ok;
  } cases[] = {
      {"onto an existing file", true, "old", true},
      {"onto a missing target", true, nullptr, true},
      {"onto a folder with content", true, "/", false},
      {"from a missing source", false, "old", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::path from = dir.path() / "incoming ž.exe", to = dir.path() / "launcher ž.exe";
    if (c.source) test::writeFile(from, "new");
    if (c.target && std::string(c.target) == "/") {
      test::writeFile(to / "inside", "keep");
    } else if (c.target) {
      test::writeFile(to, c.target);
    }
    Error e = replaceFile(test::u8string(from), test::u8string(to));
    EXPECT_EQ(!e, c.ok) << e.message();
    if (c.ok) {
      EXPECT_EQ(test::readFile(to), "new");
      EXPECT_FALSE(fs::exists(from));
    } else {
      EXPECT_NE(e.systemCode(), 0);
      if (c.source) {
        EXPECT_EQ(test::readFile(from), "new");
      }
      if (c.target) {
        EXPECT_TRUE(fs::exists(to));
      }
    }
  }
}

// Windows refuses to replace a file that another program holds open; the
// move waits for it to let go, up to a limit. POSIX replaces the file at
// once, and the holder goes on reading the old one.
TEST(ReplaceFile, WaitsForAHolderToLetGo) {
  using std::chrono::milliseconds;
  enum class Holder { letsGo, staysTooLong, staysAndWaitCancelled };
  struct Case {
    const char* name;
    Holder holder;
    BusyRetry retry;
  } cases[] = {
      // Well inside the launcher's own wait.
      {"lets go after 100 ms", Holder::letsGo, BusyRetry{}},
      {"holds on beyond the wait", Holder::staysTooLong, {milliseconds(150), milliseconds(10)}},
      {"holds on, wait cancelled", Holder::staysAndWaitCancelled, BusyRetry{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::path from = dir.path() / "state.json.new", to = dir.path() / "state ž.json";
    test::writeFile(from, "new");
    test::writeFile(to, "old");
    test::HeldFile held(to);
    std::thread letGo;
    if (c.holder == Holder::letsGo) {
      letGo = std::thread([&] {
        std::this_thread::sleep_for(milliseconds(100));
        held.release();
      });
    }
    Context ctx = Context().withCancel();
    if (c.holder == Holder::staysAndWaitCancelled) ctx.cancel();
    Error e = replaceFile(test::u8string(from), test::u8string(to), ctx, c.retry);
    if (letGo.joinable()) letGo.join();
    // Whoever still holds the file reads the old one, replaced or not.
    if (c.holder != Holder::letsGo) EXPECT_EQ(held.read(), "old");
    held.release();
#ifdef _WIN32
    const bool refused = c.holder != Holder::letsGo;
#else
    const bool refused = false;
#endif
    if (!refused) {
      EXPECT_FALSE(e) << e.message();
      EXPECT_EQ(test::readFile(to), "new");
      EXPECT_FALSE(fs::exists(from));
      continue;
    }
    if (c.holder == Holder::staysAndWaitCancelled) {
      EXPECT_TRUE(e.is(ErrorKind::canceled)) << e.message();
    } else {
      // The system's own refusal, naming the file.
      EXPECT_EQ(systemReason(e.systemCode()), SystemReason::access) << e.message();
      EXPECT_EQ(e.message(),
                "rename " + test::u8string(to) + ": " + systemErrorText(e.systemCode()));
    }
    EXPECT_EQ(test::readFile(to), "old");
    EXPECT_EQ(test::readFile(from), "new");
  }
}

}  // namespace
}  // namespace tarro
