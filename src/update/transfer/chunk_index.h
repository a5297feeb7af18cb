#pragma once
// The chunk index of a published file: every chunk's size and SHA-256 in
// file order. It is published beside the file under its own digest, and the
// signed manifest names it by size and digest, so it is exactly as trusted
// as the manifest once its digest matches.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "update/transfer/chunker.h"

namespace tarro {

struct ChunkEntry {
  uint32_t size = 0;
  std::string sha256;  // 32 raw bytes
  bool operator==(const ChunkEntry&) const = default;
};

struct ChunkIndex {
  ChunkParams params;  // what the publisher cut with; readers need only the sizes
  int64_t fileSize = 0;
  std::vector<ChunkEntry> chunks;
};

// Files smaller than this gain nothing from an index and get none.
inline constexpr int64_t minIndexedFileSize = int64_t{4} * releaseChunkParams.avgSize;

// Compact binary form: "TMCHIDX1", min, avg and max chunk size (u32 each),
// file size (u64), chunk count (u32), then per chunk its size (u32) and
// digest (32 bytes); integers little-endian.
std::string encodeChunkIndex(const ChunkIndex& index);
// Refuses anything but an index whose chunks cover exactly fileSize bytes
// with sizes from 1 to maxSize: "invalid chunk index".
Result<ChunkIndex> decodeChunkIndex(std::string_view data);

}  // namespace tarro
