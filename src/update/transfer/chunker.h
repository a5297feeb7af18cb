#pragma once
// Content-defined chunking with a gear hash (the FastCDC family): a cut
// falls where the hash of the last few dozen bytes has enough zero bits, so
// an insertion or deletion moves only the cuts next to it and every other
// chunk keeps its bytes and its digest.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/error.h"

namespace tarro {

struct ChunkParams {
  uint32_t minSize = 0;
  uint32_t avgSize = 0;  // a power of two between minSize and maxSize
  uint32_t maxSize = 0;
  bool valid() const;
  bool operator==(const ChunkParams&) const = default;
};

// What the release builder cuts with, chosen by measurement (bench/delta_bench):
// smaller chunks find more of an edited file locally but make a larger index,
// which every patch fetches whole. Launchers take the sizes from the index,
// so a publisher may change these freely.
inline constexpr ChunkParams releaseChunkParams{4 * 1024, 16 * 1024, 64 * 1024};

// The length of the first chunk of data (1..size): the whole of data when
// it is at most minSize, never more than maxSize. The caller must pass at
// least maxSize bytes unless data is the end of the stream.
size_t cutPoint(const uint8_t* data, size_t size, const ChunkParams& params);

// Cuts everything `read` returns into chunks, handed to `chunk` in order,
// each exactly once. `read` has the shape of File::read (0 at the end).
using ChunkReader = std::function<Result<size_t>(void* buffer, size_t size)>;
using ChunkSink = std::function<Error(std::string_view chunk)>;
Error chunkStream(const ChunkReader& read, const ChunkParams& params, const ChunkSink& chunk);

}  // namespace tarro
