#pragma once
// One pass over a source file for the release builder: every byte is read
// once and goes to the published copy, the whole-file digest, the chunk
// cutter and the chunk digests. Several files may pass at once.
#include <cstdint>
#include <functional>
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

Result<FilePass> passFile(File& in, File& out, const AfterRead& afterRead);

}  // namespace tarro
