// The chunk index decoder, which reads indexes a host serves and a launcher
// kept. What it accepts is what the patch planner and the assembly rely on:
// sizes the cutter could make, chunks covering exactly the file, and few
// enough entries for the file's size that a plan stays small.
#include "update/transfer/chunk_index.h"

#include "fuzz_support.h"

using namespace tarro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::text(data, size);
  auto index = decodeChunkIndex(input);
  if (!index) {
    fuzz::require(index.error().message() == "invalid chunk index", "one refusal text");
    return 0;
  }
  const ChunkParams& p = index->params;
  fuzz::require(p.valid(), "sizes the cutter accepts");
  int64_t covered = 0;
  for (size_t i = 0; i < index->chunks.size(); ++i) {
    const ChunkEntry& c = index->chunks[i];
    fuzz::require(c.digest.size() == chunkDigestSize, "every digest shortened alike");
    fuzz::require(c.size >= 1 && c.size <= p.maxSize, "chunk of 1 byte to the largest size");
    fuzz::require(i + 1 == index->chunks.size() || c.size >= p.minSize,
                  "only the last chunk under the smallest size");
    covered += c.size;
  }
  fuzz::require(covered == index->fileSize, "chunks cover exactly the file");
  fuzz::require(index->chunks.size() <= static_cast<uint64_t>(index->fileSize) / p.minSize + 1,
                "entries bounded by the file's size");

  // The current form reads back to the very bytes; the earlier one, whose
  // digests were shortened, to the same index.
  const std::string again = encodeChunkIndex(*index);
  if (input.starts_with("TMCHIDX2")) fuzz::require(again == input, "encoded back to its bytes");
  auto back = decodeChunkIndex(again);
  fuzz::require(back.has_value(), "what the encoder writes, the decoder reads");
  if (!back) return 0;
  fuzz::require(
      back->params == p && back->fileSize == index->fileSize && back->chunks == index->chunks,
      "same index after a round trip");
  return 0;
}
