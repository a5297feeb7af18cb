#include "update/transfer/chunker.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/noise.h"
#include "update/release/crypto.h"
#include "update/transfer/chunk_index.h"

namespace tarro {
namespace {

using test::noise;

// Feeds `data` to chunkStream `step` bytes per read.
std::vector<std::string> chunks(const std::string& data, size_t step,
                                const ChunkParams& params = releaseChunkParams) {
  size_t at = 0;
  auto read = [&](void* buffer, size_t size) -> Result<size_t> {
    size_t n = std::min({size, step, data.size() - at});
    data.copy(static_cast<char*>(buffer), n, at);
    at += n;
    return n;
  };
  std::vector<std::string> out;
  Error e = chunkStream(read, params, [&](std::string_view c) {
    out.emplace_back(c);
    return Error();
  });
  EXPECT_FALSE(e) << e.message();
  return out;
}

std::vector<size_t> sizes(const std::vector<std::string>& list) {
  std::vector<size_t> out;
  for (const std::string& c : list) out.push_back(c.size());
  return out;
}

// Where the cuts fall is part of every published index: the gear table and
// the masks must give these sizes on every target.
TEST(Chunker, KnownCutPoints) {
  const ChunkParams params{16 * 1024, 64 * 1024, 256 * 1024};
  struct Case {
    uint64_t seed;
    size_t size;
    std::vector<size_t> expected;
  };
  const Case cases[] = {
      {1,
       1 << 20,
       {35239, 85136, 79001, 96639, 66003, 79491, 16629, 48469, 66011, 72231, 76598, 79112, 87168,
        54307, 79123, 27419}},
      {0x5eed, 600000, {103529, 74199, 74999, 74155, 120832, 65778, 86508}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    EXPECT_EQ(sizes(chunks(noise(c.size, c.seed), 1 << 20, params)), c.expected);
  }
}

TEST(Chunker, CutsDoNotDependOnHowTheStreamIsRead) {
  std::string data = noise(3 << 20, 7);
  auto whole = chunks(data, data.size());
  std::string joined;
  for (const std::string& c : whole) joined += c;
  EXPECT_EQ(joined, data);
  for (size_t step : {size_t{1} << 20, size_t{4093}, size_t{65537}}) {
    SCOPED_TRACE(step);
    EXPECT_EQ(chunks(data, step), whole);
  }
}

TEST(Chunker, SizesStayWithinBounds) {
  const ChunkParams& p = releaseChunkParams;
  struct Case {
    const char* name;
    std::string data;
  };
  const Case cases[] = {
      {"noise", noise(4 << 20, 3)},
      // No content cut ever fires in a run of one byte value: only the
      // largest size ends its chunks.
      {"zeros", std::string(1 << 20, '\0')},
      {"shorter than the smallest chunk", noise(p.minSize - 1, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = chunks(c.data, 1 << 16);
    ASSERT_FALSE(list.empty());
    for (size_t i = 0; i + 1 < list.size(); ++i) {
      EXPECT_GE(list[i].size(), p.minSize);
      EXPECT_LE(list[i].size(), p.maxSize);
    }
    EXPECT_LE(list.back().size(), p.maxSize);
  }
  EXPECT_TRUE(chunks("", 1).empty());
}

// An edit in the middle of a file changes only the chunks around it.
TEST(Chunker, EditsChangeOnlyNearbyChunks) {
  const std::string original = noise(8 << 20, 11);
  std::set<std::string> before;
  for (const std::string& c : chunks(original, 1 << 20)) before.insert(sha256Hex(c));
  struct Case {
    const char* name;
    std::function<std::string(std::string)> edit;
    size_t editedBytes;
  };
  const size_t at = 3 << 20;
  const Case cases[] = {
      {"insertion", [&](std::string s) { return s.insert(at, noise(100000, 99)); }, 100000},
      {"deletion", [&](std::string s) { return s.erase(at, 300000); }, 0},
      {"overwrite", [&](std::string s) { return s.replace(at, 50000, noise(50000, 98)); }, 50000},
      {"one byte inserted at the start",
       [&](std::string s) {
         s.insert(s.begin(), 'x');
         return s;
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t fresh = 0;
    for (const std::string& chunk : chunks(c.edit(original), 1 << 20)) {
      if (!before.contains(sha256Hex(chunk))) fresh += chunk.size();
    }
    // The edited bytes plus at most the chunks on either side of it.
    EXPECT_LE(fresh, c.editedBytes + 2 * releaseChunkParams.maxSize);
  }
}

TEST(Chunker, RefusesSizesThatCannotWork) {
  const ChunkParams bad[] = {{0, 64, 128}, {1024, 1000, 4096}, {1024, 4096, 2048}, {}};
  for (const ChunkParams& p : bad) {
    SCOPED_TRACE(p.avgSize);
    Error e = chunkStream([](void*, size_t) -> Result<size_t> { return 0; }, p,
                          [](std::string_view) { return Error(); });
    EXPECT_EQ(e.message(), "invalid chunk sizes");
  }
}

TEST(ChunkIndex, RoundTripAndDamage) {
  ChunkIndex index{releaseChunkParams, 0, {}};
  for (const std::string& c : chunks(noise(1 << 20, 5), 1 << 20)) {
    index.chunks.push_back({static_cast<uint32_t>(c.size()), std::string(chunkDigestSize, c[0])});
    index.fileSize += static_cast<int64_t>(c.size());
  }
  const std::string good = encodeChunkIndex(index);
  auto back = decodeChunkIndex(good);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->fileSize, index.fileSize);
  EXPECT_EQ(back->chunks, index.chunks);

  // The earlier form, with whole SHA-256 digests, as installed builds kept it
  // and older releases still serve it: read with its digests shortened, so
  // its chunks match a new index's.
  std::string whole = "TMCHIDX1" + good.substr(8, 24);
  for (const ChunkEntry& c : index.chunks) {
    for (int i = 0; i < 4; ++i) whole += static_cast<char>(c.size >> (8 * i));
    whole += c.digest + std::string(32 - chunkDigestSize, 'z');
  }
  auto earlier = decodeChunkIndex(whole);
  ASSERT_TRUE(earlier) << earlier.error().message();
  EXPECT_EQ(earlier->chunks, index.chunks);

  auto withSize = [&](size_t entry, uint32_t size) {
    std::string s = good;
    for (int i = 0; i < 4; ++i)
      s[32 + entry * (4 + chunkDigestSize) + i] = static_cast<char>(size >> (8 * i));
    return s;
  };
  // A manifest may name an index of up to 64 MiB: in one-byte chunks that is
  // two million entries for a 2 MB file, which took 45 s and 1.3 GB to plan.
  ChunkIndex tiny{releaseChunkParams, 0, {}};
  for (int i = 0; i < 1000; ++i) tiny.chunks.push_back({1, std::string(chunkDigestSize, char(i))});
  tiny.fileSize = 1000;
  // Only the last chunk may be shorter than the smallest size, as a file
  // shorter than it is one such chunk.
  ChunkIndex shortFile{releaseChunkParams, 100, {{100, std::string(chunkDigestSize, 'a')}}};
  auto shortBack = decodeChunkIndex(encodeChunkIndex(shortFile));
  ASSERT_TRUE(shortBack) << shortBack.error().message();
  EXPECT_EQ(shortBack->chunks, shortFile.chunks);

  struct Case {
    const char* name;
    std::string data;
  };
  const Case cases[] = {
      {"empty", ""},
      {"chunks under the smallest size", encodeChunkIndex(tiny)},
      {"an inner chunk under the smallest size",
       encodeChunkIndex({releaseChunkParams,
                         releaseChunkParams.minSize - 1 + 100,
                         {{releaseChunkParams.minSize - 1, std::string(chunkDigestSize, 'a')},
                          {100, std::string(chunkDigestSize, 'b')}}})},
      {"other magic", "TMCHIDX3" + good.substr(8)},
      {"one byte short", good.substr(0, good.size() - 1)},
      {"one byte more", good + "x"},
      {"sizes do not add up", withSize(0, index.chunks[0].size + 1)},
      {"chunk of size 0", withSize(1, 0)},
      {"chunk over the largest size", withSize(0, releaseChunkParams.maxSize + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decodeChunkIndex(c.data);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "invalid chunk index");
  }
}

}  // namespace
}  // namespace tarro
