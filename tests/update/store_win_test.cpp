/*
 * Checks on Windows that a symbolic link is refused even when its target has the right size and
 * digest, while the target itself is accepted.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "base/wide.h"
#include "support/temp_dir.h"
#include "update/install/store.h"
#include "update/release/crypto.h"

namespace tarro {
namespace {

using test::TempDir;

TEST(ValidFileWin, LinkToTheRightFileIsNotTheFile) {
  TempDir dir;
  test::writeFile(dir.path() / "real.pck", "content");
  std::string link = dir.str("link.pck");
  // The link comes first and its target second. The flag permits creation without elevation where
  // the system is set up for it; elsewhere the call fails and the test is skipped.
  if (!CreateSymbolicLinkW(wide(link)->c_str(), wide(dir.str("real.pck"))->c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "symbolic links unavailable: " << GetLastError();
  }
  Asset asset{"real.pck", "files/x/real.pck", sha256Hex("content"), 7};
  EXPECT_TRUE(validFile(dir.str("real.pck"), asset));
  EXPECT_FALSE(validFile(link, asset));
}

}  // namespace
}  // namespace tarro
