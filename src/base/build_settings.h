#pragma once
// Values fixed when the executable is built (CMake cache variables). Code
// takes them as a value so tests can build with their own.
#include <string>
#include <vector>

namespace tarro {

struct BuildSettings {
  std::string releaseURL;
  std::string trustKeyHex;
  std::string launcherVersion;
  std::string allowInsecureHTTP;
  // The pages the screen's links open: the game's web site (its host name is
  // the footer link's text) and its two store pages.
  std::string webURL;
  std::string appStoreURL;
  std::string googlePlayURL;
  // Further copies of the signed manifest on other hosts, tried beside
  // releaseURL: a host that is down or behind costs a check nothing.
  std::vector<std::string> moreReleaseURLs;

  bool insecureAllowed() const { return allowInsecureHTTP == "true"; }
};

// The settings this executable was built with (one generated file per executable).
BuildSettings buildSettings();

}  // namespace tarro
