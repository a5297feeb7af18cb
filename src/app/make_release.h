#pragma once
// The publisher's release builder: turns a folder holding one game build
// into the release tree that is served (files/<digest>/<name> and each
// large file's chunk index beside it) and the release document for --sign.
// Offline; nothing outside the publish folder and the output is written.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "update/release/release.h"

namespace tarro {

struct ReleaseBuild {
  std::string buildFolder;
  std::string launcherFile;
  std::string gameVersion;
  std::string launcherVersion;
  int64_t generation = 0;
  std::string publishFolder;
  std::string output;
  // Files published at once, each on a thread of its own; 0 for one per core.
  int threads = 0;
  // Further hosts the files are uploaded to, named in the document.
  std::vector<std::string> fileHosts;
  // Runs the build folder's entry (TarroMerund.exe) as launchers do before
  // anything is published; its error refuses the build. Empty: not run.
  std::function<Error(const std::string& entryPath)> checkGame;
  // The release news, already checked against the manifest's news rules.
  std::optional<ReleaseNews> news;
};

// How far a running build has come, for a progress line. The totals are
// set before the first file is read; the counts only grow.
struct ReleaseProgress {
  std::atomic<int64_t> files = 0;
  std::atomic<int64_t> bytes = 0;
  std::atomic<int64_t> filesDone = 0;
  std::atomic<int64_t> bytesRead = 0;
  std::atomic<int64_t> indexesWritten = 0;
};

// Called after every read from a source file, with that file's path (from
// several threads at once when more than one is allowed). Tests change the
// file there to show that such a file is refused.
using SourceReadHook = std::function<void(const std::string& path)>;

Error makeRelease(const ReleaseBuild& build, const SourceReadHook& afterRead = {},
                  ReleaseProgress* progress = nullptr);

}  // namespace tarro
