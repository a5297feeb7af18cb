#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace tarro {
namespace {

std::string builtManifest() {
  const char* launcher = std::getenv("TM_TEST_LAUNCHER");
  if (!launcher) {
    ADD_FAILURE() << "TM_TEST_LAUNCHER is not set";
    return "";
  }
  HMODULE image = LoadLibraryExW(test::u8path(launcher).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!image) {
    ADD_FAILURE() << "cannot load the launcher: " << GetLastError();
    return "";
  }
  HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  std::string manifest;
  if (found) {
    const char* data = static_cast<const char*>(LockResource(LoadResource(image, found)));
    manifest.assign(data, SizeofResource(image, found));
  } else {
    ADD_FAILURE() << "no application manifest";
  }
  FreeLibrary(image);
  return manifest;
}

// Without longPathAware in its manifest, Windows cuts the launcher's file
// calls off at 260 characters whatever form the paths take.
TEST(LauncherManifest, DeclaresLongPathAwareness) {
  const std::string manifest = builtManifest();
  EXPECT_NE(manifest.find("<ws2:longPathAware>true</ws2:longPathAware>"), std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
}

// A launcher that names no supported systems is put in the compatibility
// assistant's job when Explorer starts it on Windows 7, where the jobs that
// hold the programs it starts cannot nest.
TEST(LauncherManifest, NamesEverySupportedSystem) {
  const std::string manifest = builtManifest();
  const std::string open = "<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">";
  const size_t begin = manifest.find(open);
  const size_t end = manifest.find("</compatibility>");
  ASSERT_NE(begin, std::string::npos) << manifest;
  ASSERT_NE(end, std::string::npos) << manifest;
  const std::string section = manifest.substr(begin, end - begin);
  ASSERT_NE(section.find("<application>"), std::string::npos) << section;
  struct System {
    const char* name;
    const char* id;
  };
  const System systems[] = {
      {"Windows 7", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"},
      {"Windows 8", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"},
      {"Windows 8.1", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"},
      {"Windows 10 and 11", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"},
  };
  for (const System& s : systems) {
    SCOPED_TRACE(s.name);
    EXPECT_NE(section.find("<supportedOS Id=\"" + std::string(s.id) + "\"/>"), std::string::npos)
        << section;
  }
}

}  // namespace
}  // namespace tarro
