#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"
#include "ui/error_log.h"

namespace tarro {
namespace {

TEST(ErrorLogPosix, LogIsPrivateToTheUser) {
  test::TempDir tmp;
  logErrorIn(tmp.str(), Error("download checksum mismatch"));
  struct stat st;
  ASSERT_EQ(::stat(tmp.str("launcher.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
}

}  // namespace
}  // namespace tarro
