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

#include "base/context.h"
#include "base/error.h"
#include "platform/fs.h"
#include "update/release/release.h"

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
  // Once it is done, every thread stops at its next block and the check
  // ends with the context's error: a whole build takes seconds to read, and
  // a closing window must not wait for it.
  Context ctx;
  // When given: each file as the check found it before reading it (same
  // order as the files), so that a later step of the same run can tell that
  // a file is still the one that passed. Filled when the check passes.
  std::vector<FileInfo>* seen = nullptr;
  // When given: each file as it was right after its bytes were hashed on
  // their way in (same order as the files; an entry of id 0 knows nothing).
  // A file that is still exactly that one is not read again.
  const std::vector<FileInfo>* known = nullptr;
};

// Whether every file is exactly its asset, as validFile tells; the context's
// error when it ended before it could tell.
Result<bool> checkFiles(const std::vector<PlacedAsset>& files, const BuildCheck& check = {});

}  // namespace tarro
