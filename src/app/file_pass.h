#pragma once
// One pass over a source file for the release builder: every byte is read
// once and goes to the published copy and the whole-file digest on one
// side, and to the chunk cutter and the chunk digests on the other. With
// threads allowed each side runs on a thread of its own while the caller's
// thread reads; the result does not depend on which way it ran.
#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"
#include "platform/fs.h"
#include "update/chunk_index.h"

namespace tarro {

struct FilePass {
  std::string sha256;  // 64 lower-case hex digits
  int64_t size = 0;
  ChunkIndex index;  // every chunk of the file, cut with releaseChunkParams
};

// Called on the reading thread after each read, with the bytes it gave.
using AfterRead = std::function<void(size_t bytes)>;

Result<FilePass> passFile(File& in, File& out, bool threaded, const AfterRead& afterRead);

}  // namespace tarro
