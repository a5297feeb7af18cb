#pragma once
// The publisher's release builder: turns a folder holding one game build
// into the release tree that is served (files/<digest>/<name> and each
// large file's chunk index beside it) and the release document for --sign.
// Offline; nothing outside the publish folder and the output is written.
#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"

namespace tarro {

struct ReleaseBuild {
  std::string buildFolder;
  std::string launcherFile;
  std::string gameVersion;
  std::string launcherVersion;
  int64_t generation = 0;
  std::string publishFolder;
  std::string output;
};

// Called after every read from a source file, with that file's path. Tests
// change the file there to show that such a file is refused.
using SourceReadHook = std::function<void(const std::string& path)>;

Error makeRelease(const ReleaseBuild& build, const SourceReadHook& afterRead = {});

}  // namespace tarro
