#include "update/transfer/block_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "support/noise.h"
#include "support/temp_dir.h"

namespace tarro {
namespace {

// Blocks queued faster than the disk takes them, by both ways in: the file
// and the digest get every byte, in order.
TEST(BlockWriter, WritesAndHashesEveryBlockInOrder) {
  struct Case {
    const char* name;
    size_t blockSize;
    size_t size;
    bool byPut;
  };
  for (Case c : {Case{"put, many more blocks than buffers", 1000, 64 * 1000 + 7, true},
                 Case{"write, pieces longer than a block", 4096, 300 * 1000, false},
                 Case{"nothing", 4096, 0, true}}) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    const std::string data = test::noise(c.size, 7);
    auto file = File::createNew(tmp.str("out.bin"));
    ASSERT_TRUE(file);
    Sha256 digest;
    {
      BlockWriter writer(*file, c.blockSize, &digest);
      for (size_t at = 0; at < data.size();) {
        if (c.byPut) {
          size_t n = std::min(c.blockSize, data.size() - at);
          data.copy(writer.block(), n, at);
          ASSERT_FALSE(writer.put(n));
          at += n;
        } else {
          size_t n = std::min(data.size() - at, c.blockSize * 3 + 11);
          ASSERT_FALSE(writer.write(std::string_view(data).substr(at, n)));
          at += n;
        }
      }
      ASSERT_FALSE(writer.finish());
    }
    ASSERT_FALSE(file->close());
    EXPECT_EQ(test::readFile(test::u8path(tmp.str("out.bin"))), data);
    EXPECT_EQ(digest.hexDigest(), sha256Hex(data));
  }
}

// A file that refuses writes: the failure reaches the caller at the next
// block or at the end, and stays.
TEST(BlockWriter, ReportsTheFirstWriteError) {
  test::TempDir tmp;
  test::writeFile(tmp.path() / "read-only.bin", "x");
  auto file = File::openRead(tmp.str("read-only.bin"));
  ASSERT_TRUE(file);
  BlockWriter writer(*file, 16);
  Error seen;
  for (int i = 0; i < 50 && !seen; ++i) seen = writer.write("sixteen bytes...");
  Error end = writer.finish();
  EXPECT_TRUE(end);
  if (seen) {
    EXPECT_EQ(seen.message(), end.message());
  }
  EXPECT_EQ(writer.write("more").message(), end.message());
}

}  // namespace
}  // namespace tarro
