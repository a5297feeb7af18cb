#pragma once
// The full check of a build's files, spread over the machine's cores. Every
// start and every update check reads the whole build, so this is the wait a
// player feels: the largest files start first (a big file started last would
// finish alone), and the first file that is not exact stops all the others.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "update/release.h"

namespace tarro {

struct PlacedAsset {
  std::string path;  // where the file is expected on disk
  const Asset* asset = nullptr;
};

// Each hashing thread holds one read buffer, so this also bounds the memory
// a check has in flight; beyond it the disk, not the cores, sets the pace.
inline constexpr unsigned maxCheckThreads = 8;

struct BuildCheck {
  // Threads hashing at once; 0 takes one per core. 1 is the plain serial check.
  unsigned threads = 0;
  // Bytes checked out of the build's total, on the calling thread: once at
  // the start, then at most every 100 ms, and once more when all passed.
  std::function<void(int64_t done, int64_t total)> progress;
  // Every byte hashed is added here as well.
  std::atomic<int64_t>* hashed = nullptr;
};

// True when every file is exactly its asset, as validFile tells.
bool allFilesValid(const std::vector<PlacedAsset>& files, const BuildCheck& check = {});

}  // namespace tarro
