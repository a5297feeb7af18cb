#pragma once
// The chunk index of a published file: every chunk's size and digest in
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

// A chunk's digest is the first 16 bytes of its SHA-256. It only finds
// chunks: every file is still proven by its whole-file SHA-256 from the
// signed manifest, so a chunk that matched by chance fails that check and is
// never installed, and 128 bits make such a chance negligible while halving
// the index every patch fetches.
inline constexpr size_t chunkDigestSize = 16;
std::string chunkDigest(std::string_view bytes);

struct ChunkEntry {
  uint32_t size = 0;
  std::string digest;  // chunkDigestSize raw bytes
  bool operator==(const ChunkEntry&) const = default;
};

struct ChunkIndex {
  ChunkParams params;  // what the publisher cut with; readers need only the sizes
  int64_t fileSize = 0;
  std::vector<ChunkEntry> chunks;
};

// Files smaller than this gain nothing from an index and get none.
inline constexpr int64_t minIndexedFileSize = int64_t{4} * releaseChunkParams.avgSize;

// Compact binary form: "TMCHIDX2", min, avg and max chunk size (u32 each),
// file size (u64), chunk count (u32), then per chunk its size (u32) and
// digest (16 bytes); integers little-endian.
std::string encodeChunkIndex(const ChunkIndex& index);
// Reads that form and the earlier "TMCHIDX1", whose entries carry the whole
// 32-byte SHA-256 (kept by installed builds and still on hosts): its
// digests are shortened on reading, so both compare alike. Refuses anything
// but an index whose chunks cover exactly fileSize bytes with sizes from 1
// to maxSize: "invalid chunk index".
Result<ChunkIndex> decodeChunkIndex(std::string_view data);
// A published index as a launcher takes it: decoded, and covering exactly
// the size the manifest gives its file; "invalid chunk index" otherwise.
Result<ChunkIndex> readChunkIndex(std::string_view data, int64_t fileSize);

}  // namespace tarro
