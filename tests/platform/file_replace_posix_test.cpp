#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/file_replace.h"
#include "support/temp_dir.h"

namespace tarro {
namespace {

namespace fs = std::filesystem;

// Once the rename has happened the old file is gone, whatever the folder
// sync says afterwards; a caller told "failed" would act on a file that is
// no longer there (restore it, delete the new one).
TEST(ReplaceFile, FailedFolderSyncStillReportsTheMove) {
  for (int code : {EIO, ENOSPC, EBADF}) {
    SCOPED_TRACE(code);
    test::TempDir dir;
    fs::path from = dir.path() / "state.json.new", to = dir.path() / "state.json";
    test::writeFile(from, "new");
    test::writeFile(to, "old");
    Error e = detail::replaceFile(test::u8string(from), test::u8string(to),
                                  [&](const std::string&) { return code; });
    EXPECT_FALSE(e) << e.message();
    EXPECT_EQ(test::readFile(to), "new");
    EXPECT_FALSE(fs::exists(from));
  }
}

}  // namespace
}  // namespace tarro
