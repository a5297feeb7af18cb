#include "app/file_pass.h"

#include <functional>

#include "update/release/crypto.h"

namespace tarro {

namespace {

// Digests each chunk as the cutter hands it over.
struct ChunkDigests {
  ChunkIndex index{releaseChunkParams, 0, {}};
  Error operator()(std::string_view chunk) {
    index.chunks.push_back({static_cast<uint32_t>(chunk.size()), chunkDigest(chunk)});
    return {};
  }
};

}  // namespace

// Each read feeds the copy and the whole-file digest before the cutter
// sees it, all on the caller's thread: handing blocks to threads of their
// own (one copying, one cutting) measured slower on a busy two-core
// machine than running more files at once, each on one thread.
Result<FilePass> passFile(File& in, File& out, const AfterRead& afterRead) {
  Sha256 whole;
  int64_t size = 0;
  auto read = [&](void* buffer, size_t want) -> Result<size_t> {
    auto n = in.read(buffer, want);
    if (!n || *n == 0) return n;
    size += static_cast<int64_t>(*n);
    if (afterRead) afterRead(*n);
    std::string_view bytes(static_cast<const char*>(buffer), *n);
    whole.update(bytes);
    if (Error e = out.writeAll(bytes)) return fail(std::move(e));
    return n;
  };
  ChunkDigests digests;
  if (Error e = chunkStream(read, releaseChunkParams, std::ref(digests))) return fail(std::move(e));
  return FilePass{whole.hexDigest(), size, std::move(digests.index)};
}

}  // namespace tarro
