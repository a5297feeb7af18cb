// The release builder's pass over one file: a large file read twice side by
// side, its chunks digested on other threads, gives the very copy, digest
// and index of the one read on one thread, wherever the sizes fall against
// the reads, the digest batches and the chunk limits.
#include "app/file_pass.h"

#include <gtest/gtest.h>

#include <string>

#include "support/noise.h"
#include "support/temp_dir.h"

namespace tarro {
namespace {

struct Passed {
  Result<FilePass> pass;
  std::string copy;
  int64_t reported = 0;  // bytes the reading thread announced
};

Passed passOf(const test::TempDir& tmp, const std::string& name, std::optional<unsigned> split) {
  auto in = File::openRead(tmp.str("source"));
  auto out = File::createNew(tmp.str(name));
  EXPECT_TRUE(in && out);
  Passed p;
  p.pass = passFile(
      *in, *out, [&](size_t n) { p.reported += static_cast<int64_t>(n); }, split);
  EXPECT_FALSE(out->close());
  p.copy = test::readFile(tmp.path() / name);
  return p;
}

TEST(FilePass, SplitPassGivesTheSameRelease) {
  const int64_t mib = 1 << 20;
  const int64_t sizes[] = {1, 4095, mib, mib + 1, 4 * mib + 17, 9 * mib + 65536};
  for (int64_t size : sizes) {
    test::TempDir tmp;
    const std::string source = test::noise(static_cast<size_t>(size), static_cast<int>(size % 97));
    test::writeFile(tmp.path() / "source", source);
    Passed serial = passOf(tmp, "serial", std::nullopt);
    ASSERT_TRUE(serial.pass) << serial.pass.error().message();
    EXPECT_EQ(serial.copy, source);
    for (unsigned digesters : {0u, 1u, 3u}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, " + std::to_string(digesters) + " digesters");
      Passed split = passOf(tmp, "split" + std::to_string(digesters), digesters);
      ASSERT_TRUE(split.pass) << split.pass.error().message();
      EXPECT_EQ(split.pass->sha256, serial.pass->sha256);
      EXPECT_EQ(split.pass->size, size);
      EXPECT_EQ(split.pass->index.params, serial.pass->index.params);
      EXPECT_TRUE(split.pass->index.chunks == serial.pass->index.chunks);
      EXPECT_TRUE(split.copy == source);
      EXPECT_EQ(split.reported, size);
    }
  }
}

}  // namespace
}  // namespace tarro
