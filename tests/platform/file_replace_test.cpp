#include "platform/file_replace.h"

#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace
}  // namespace tarro
