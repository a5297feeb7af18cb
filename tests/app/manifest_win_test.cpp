#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace tarro {
namespace {

// Without longPathAware in its manifest, Windows cuts the launcher's file
// calls off at 260 characters whatever form the paths take.
TEST(LauncherManifest, DeclaresLongPathAwareness) {
  const char* launcher = std::getenv("TM_TEST_LAUNCHER");
  ASSERT_NE(launcher, nullptr);
  HMODULE image = LoadLibraryExW(test::u8path(launcher).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr) << GetLastError();
  HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no application manifest";
  const char* data = static_cast<const char*>(LockResource(LoadResource(image, found)));
  std::string manifest(data, SizeofResource(image, found));
  FreeLibrary(image);
  EXPECT_NE(manifest.find("<ws2:longPathAware>true</ws2:longPathAware>"), std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
}

}  // namespace
}  // namespace tarro
