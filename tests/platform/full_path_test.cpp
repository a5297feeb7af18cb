#include "platform/full_path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs.h"

namespace tarro {
namespace {

#ifdef _WIN32
#define SEPARATOR "\\"
#else
#define SEPARATOR "/"
#endif

TEST(CleanPath, ResolvesDotsAndSeparatorsWithoutLookingAtTheDisk) {
  struct Row {
    const char* in;
    const char* out;
  };
  const Row rows[] = {
#ifdef _WIN32
      {"C:\\Games\\.\\old\\..\\Launcher.exe", "C:\\Games\\Launcher.exe"},
      {"C:/Games//Launcher.exe", "C:\\Games\\Launcher.exe"},
      {"C:\\Games\\", "C:\\Games"},
      {"C:\\..\\..\\Games", "C:\\Games"},
      {"C:\\", "C:\\"},
      {"C:Games\\..\\x", "C:x"},
      {"\\\\server\\share\\.\\x.exe", "\\\\server\\share\\x.exe"},
      {"//server/share/x.exe", "\\\\server\\share\\x.exe"},
      {"\\\\?\\C:\\x.exe", "\\\\?\\C:\\x.exe"},
      {"\\Games\\x", "\\Games\\x"},
#else
      {"/games/./old/../Launcher.exe", "/games/Launcher.exe"},
      {"//games//Launcher.exe", "/games/Launcher.exe"},
      {"/games/", "/games"},
      {"/../../games", "/games"},
      {"/", "/"},
      {"/games/a\\..\\b", "/games/a\\..\\b"},
#endif
      {"a/../../b", ".." SEPARATOR "b"},
      {"a/..", "."},
      {"", "."},
      {"žofia/čítač/./x", "žofia" SEPARATOR "čítač" SEPARATOR "x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(cleanPath(row.in), row.out);
  }
}

TEST(AbsolutePath, RelativePathsStartAtTheCurrentFolder) {
  auto cwd = std::filesystem::current_path().u8string();
  std::string here(cwd.begin(), cwd.end());
  auto full = absolutePath("sub/../Launcher.exe");
  ASSERT_TRUE(full.has_value()) << full.error().message();
  EXPECT_EQ(*full, cleanPath(joinPath(here, "Launcher.exe")));
  EXPECT_FALSE(absolutePath("").has_value());
}

TEST(AbsolutePath, AbsolutePathsAreOnlyCleaned) {
  const char* rows[][2] = {
#ifdef _WIN32
      {"C:/Games/./Launcher.exe", "C:\\Games\\Launcher.exe"},
      {"\\\\server\\share\\Launcher.exe", "\\\\server\\share\\Launcher.exe"},
      {"\\\\?\\C:\\Games\\Launcher.exe", "\\\\?\\C:\\Games\\Launcher.exe"},
#else
      {"/games/./old/../Launcher.exe", "/games/Launcher.exe"},
#endif
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row[0]);
    auto full = absolutePath(row[0]);
    ASSERT_TRUE(full.has_value()) << full.error().message();
    EXPECT_EQ(*full, row[1]);
  }
}

}  // namespace
}  // namespace tarro
