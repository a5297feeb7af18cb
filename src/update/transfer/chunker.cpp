#include "update/transfer/chunker.h"

#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace tarro {

namespace {

// 256 fixed random 64-bit values. They are part of where cuts fall, so a
// change here moves every chunk of every published file.
constexpr std::array<uint64_t, 256> makeGear() {
  std::array<uint64_t, 256> table{};
  uint64_t state = 0x54617272'6f4d6572ull;  // splitmix64
  for (uint64_t& entry : table) {
    state += 0x9e3779b97f4a7c15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    entry = z ^ (z >> 31);
  }
  return table;
}
constexpr std::array<uint64_t, 256> gear = makeGear();

// Each left shift ages a byte's influence by one bit, so the top bits of the
// hash depend on the latest 64 bytes: the masks test those.
constexpr uint64_t topBits(unsigned n) { return n == 0 ? 0 : ~uint64_t{0} << (64 - n); }

}  // namespace

bool ChunkParams::valid() const {
  return minSize >= 64 && minSize < avgSize && avgSize < maxSize && std::has_single_bit(avgSize) &&
         maxSize <= (1u << 24);
}

size_t cutPoint(const uint8_t* data, size_t size, const ChunkParams& params) {
  if (size <= params.minSize) return size;
  // Normalised chunking: a stricter mask before the average size and a
  // looser one after it pull chunk sizes towards the average.
  unsigned bits = static_cast<unsigned>(std::countr_zero(params.avgSize));
  uint64_t strict = topBits(bits + 2);
  uint64_t loose = topBits(bits - 2);
  size_t normal = std::min<size_t>(params.avgSize, size);
  size_t end = std::min<size_t>(params.maxSize, size);
  uint64_t hash = 0;
  size_t i = params.minSize;
  for (; i < normal; ++i) {
    hash = (hash << 1) + gear[data[i]];
    if ((hash & strict) == 0) return i + 1;
  }
  for (; i < end; ++i) {
    hash = (hash << 1) + gear[data[i]];
    if ((hash & loose) == 0) return i + 1;
  }
  return end;
}

Error chunkStream(const ChunkReader& read, const ChunkParams& params, const ChunkSink& chunk) {
  if (!params.valid()) return Error("invalid chunk sizes");
  std::vector<uint8_t> buffer(std::max<size_t>(size_t{4} * params.maxSize, 1 << 20));
  size_t start = 0, end = 0;
  bool atEnd = false;
  while (true) {
    // Keep at least one largest chunk in view, so a cut never depends on
    // where the reads happened to end.
    while (!atEnd && end - start < params.maxSize) {
      if (start > 0) {
        std::memmove(buffer.data(), buffer.data() + start, end - start);
        end -= start;
        start = 0;
      }
      auto n = read(buffer.data() + end, buffer.size() - end);
      if (!n) return n.error();
      if (*n == 0) atEnd = true;
      end += *n;
    }
    if (start == end) return {};
    size_t cut = cutPoint(buffer.data() + start, end - start, params);
    if (Error e = chunk({reinterpret_cast<const char*>(buffer.data() + start), cut})) return e;
    start += cut;
  }
}

}  // namespace tarro
