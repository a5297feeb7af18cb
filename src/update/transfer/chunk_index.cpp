/*
 * Converts a file's chunk list to a compact binary index and back. A fixed header is followed by
 * one size and digest per chunk; no offsets are stored, so entries must stay in file order.
 * Encoding writes only the shortened-digest format, while decoding also accepts 32-byte digests
 * and cuts them down, so callers get one form either way.
 */
#include "update/transfer/chunk_index.h"

#include "update/release/crypto.h"

namespace tarro {

namespace {

constexpr std::string_view magic = "TMCHIDX2";
constexpr std::string_view magicWholeDigests = "TMCHIDX1";
constexpr size_t headerSize = 8 + 4 * 3 + 8 + 4;

// Lowest byte first on every host; bits above `bytes` bytes are dropped silently.
void put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// The caller checks the bounds. Going through uint8_t keeps bytes from 0x80 up from sign-extending
// into the higher ones.
uint64_t get(std::string_view data, size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    value |= uint64_t{static_cast<uint8_t>(data[at + i])} << (8 * i);
  }
  return value;
}

}  // namespace

std::string chunkDigest(std::string_view bytes) {
  Sha256 sha;
  sha.update(bytes);
  return sha.digest().substr(0, chunkDigestSize);
}

std::string encodeChunkIndex(const ChunkIndex& index) {
  std::string out(magic);
  out.reserve(headerSize + index.chunks.size() * (4 + chunkDigestSize));
  put(out, index.params.minSize, 4);
  put(out, index.params.avgSize, 4);
  put(out, index.params.maxSize, 4);
  put(out, static_cast<uint64_t>(index.fileSize), 8);
  put(out, index.chunks.size(), 4);
  for (const ChunkEntry& c : index.chunks) {
    put(out, c.size, 4);
    // No length is stored, so a digest of any other size than chunkDigestSize would shift every
    // later entry.
    out += c.digest;
  }
  return out;
}

Result<ChunkIndex> decodeChunkIndex(std::string_view data) {
  auto invalid = [] { return fail("invalid chunk index"); };
  if (data.size() < headerSize) return invalid();
  size_t digestSize = 0;
  if (data.starts_with(magic)) {
    digestSize = chunkDigestSize;
  } else if (data.starts_with(magicWholeDigests)) {
    digestSize = 32;
  } else {
    return invalid();
  }
  const size_t entrySize = 4 + digestSize;
  ChunkIndex index;
  index.params.minSize = static_cast<uint32_t>(get(data, 8, 4));
  index.params.avgSize = static_cast<uint32_t>(get(data, 12, 4));
  index.params.maxSize = static_cast<uint32_t>(get(data, 16, 4));
  uint64_t fileSize = get(data, 20, 8);
  uint64_t count = get(data, 28, 4);
  // The exact length is checked before reserve() trusts the count: two entries with 32-byte
  // digests need 32 + 2 * 36 = 104 bytes. A 32-bit count cannot overflow this 64-bit product.
  if (!index.params.valid() || fileSize > (uint64_t{1} << 40) ||
      data.size() != headerSize + count * entrySize) {
    return invalid();
  }
  index.fileSize = static_cast<int64_t>(fileSize);
  index.chunks.reserve(count);
  uint64_t covered = 0;
  // Only the last chunk may be shorter than the smallest size (the cutter
  // makes no other), which bounds the entries by the file's size: an index
  // of tiny chunks would cost the planning minutes and gigabytes.
  for (size_t at = headerSize; at < data.size(); at += entrySize) {
    ChunkEntry c{static_cast<uint32_t>(get(data, at, 4)),
                 std::string(data.substr(at + 4, chunkDigestSize))};
    const bool last = at + entrySize == data.size();
    if (c.size == 0 || c.size > index.params.maxSize) return invalid();
    if (!last && c.size < index.params.minSize) return invalid();
    covered += c.size;
    index.chunks.push_back(std::move(c));
  }
  // An empty file passes with no entries, as both sums are zero.
  if (covered != fileSize) return invalid();
  return index;
}

Result<ChunkIndex> readChunkIndex(std::string_view data, int64_t fileSize) {
  auto index = decodeChunkIndex(data);
  if (!index) return index;
  // A well-formed index may still describe a file of another size.
  if (index->fileSize != fileSize) return fail("invalid chunk index");
  return index;
}

}  // namespace tarro
