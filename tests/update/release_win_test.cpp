#include <gtest/gtest.h>
#include <windows.h>

#include "base/unicode_case.h"
#include "base/wide.h"
#include "support/temp_dir.h"
#include "update/release/release.h"

namespace tarro {
namespace {

using test::TempDir;

// The short names this system gives files and folders (Windows' LONGFI~1.DAT,
// Wine's LONG~0L0.DAT) all have the shape the release rule refuses, so no
// release can name a file where one of them would land.
TEST(ShortNamesWin, EverySystemAliasIsRefusedAsAReleaseName) {
  TempDir dir;
  test::writeFile(dir.path() / "longfilename.dat", "x");
  test::writeFile(dir.path() / test::u8path("Žofia čítač/data file.bin"), "x");
  for (const std::string name : {"longfilename.dat", "Žofia čítač", "Žofia čítač/data file.bin"}) {
    SCOPED_TRACE(name);
    auto path = wide(dir.str(name));
    ASSERT_TRUE(path);
    std::wstring shortPath(MAX_PATH, L'\0');
    DWORD n = GetShortPathNameW(path->c_str(), shortPath.data(), MAX_PATH);
    ASSERT_GT(n, 0u) << GetLastError();
    shortPath.resize(n);
    const std::string alias = narrow(shortPath.substr(shortPath.find_last_of(L"\\/") + 1));
    const size_t slash = name.rfind('/') + 1;  // 0 without a folder
    if (lowerCase(alias) == lowerCase(name.substr(slash))) {
      GTEST_SKIP() << "this volume makes no short names";
    }
    EXPECT_TRUE(shortNameShape(alias)) << alias;
    ReleasePaths paths;
    ASSERT_EQ(paths.add(name), PathClash::none);
    EXPECT_EQ(paths.add(name.substr(0, slash) + alias), PathClash::shortName) << alias;
  }
}

}  // namespace
}  // namespace tarro
