#pragma once
// One pass over a source file for the release builder: every byte goes to
// the published copy, the whole-file digest, the chunk cutter and the chunk
// digests. A small file is read once, on the caller's thread; a large one
// twice side by side (the whole digest on the caller's thread, the cut and
// the copy on another, the chunk digests on more), so that its one digest
// chain is all that waits on a single core. The caller checks that the file
// did not change meanwhile. Several files may pass at once.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "platform/fs.h"
#include "update/transfer/chunk_index.h"

namespace tarro {

struct FilePass {
  std::string sha256;  // 64 lower-case hex digits
  int64_t size = 0;
  ChunkIndex index;  // every chunk of the file, cut with releaseChunkParams
};

// Called on the reading thread after each read, with the bytes it gave.
using AfterRead = std::function<void(size_t bytes)>;

// `split`, when given, reads the file twice side by side whatever its size
// and the CPUs, with that many threads for the chunk digests (0: the
// cutter digests); the result is the same either way.
Result<FilePass> passFile(File& in, File& out, const AfterRead& afterRead,
                          std::optional<unsigned> split = std::nullopt);

}  // namespace tarro
