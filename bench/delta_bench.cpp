// A large pack patched in place, over a throttled line: bytes the server
// sent, requests made, wall time and bytes read from the old file, for the
// launcher with chunk indexes, the launcher without (the whole file), zsync
// and casync, side by side; and the curve of bytes sent against the average
// chunk size that chose the release builder's chunk sizes.
//
// Usage: delta_bench [MiB] [Mbit/s]   (default 1024 at 100)
// Configure: cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//            && cmake --build build/bench --target delta_bench
// Run from the source tree or with TM_TEST_SOURCE_DIR pointing at tests/.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "support/noise.h"
#include "support/release_fixture.h"
#include "support/release_server.h"
#include "support/temp_dir.h"
#include "update/chunk_index.h"
#include "update/crypto.h"
#include "update/delta.h"
#include "update/patch.h"
#include "update/store.h"
#include "update/updater.h"

#ifdef _WIN32
int main() {
  std::puts("delta_bench runs natively: it compares against the zsync and casync programs");
  return 0;
}
#else

namespace {

using namespace tarro;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int64_t kPiece = 128 * 1024;

using tarro::test::noise;

// About 1 % of the pack changed in 20 places spread over it: overwrites,
// insertions and deletions from 100 KiB to 1 MiB, taken from the end so
// the earlier offsets stay meaningful.
std::string patched(const std::string& pack, int64_t& edited) {
  std::string out = pack;
  edited = 0;
  const int64_t step = static_cast<int64_t>(pack.size()) / 21;
  for (int i = 20; i >= 1; --i) {
    int64_t at = step * i + (i * 7919 % 4096);
    int64_t len = 100 * 1024 + (i * 104729 % (924 * 1024));
    edited += len;
    switch (i % 3) {
      case 0:
        out.replace(at, len, noise(len, 1000 + i));
        break;
      case 1:
        out.insert(at, noise(len, 2000 + i));
        break;
      default:
        out.erase(at, len);
    }
  }
  return out;
}

ChunkIndex indexOf(const std::string& data, const ChunkParams& params) {
  ChunkIndex index{params, static_cast<int64_t>(data.size()), {}};
  size_t at = 0;
  auto read = [&](void* buffer, size_t size) -> Result<size_t> {
    size_t n = std::min(size, data.size() - at);
    data.copy(static_cast<char*>(buffer), n, at);
    at += n;
    return n;
  };
  (void)chunkStream(read, params, [&](std::string_view c) {
    Sha256 sha;
    sha.update(c);
    index.chunks.push_back({static_cast<uint32_t>(c.size()), sha.digest()});
    return Error();
  });
  return index;
}

struct Row {
  std::string name;
  int64_t sent = 0;
  int64_t requests = 0;
  double seconds = 0;
  int64_t oldRead = -1;  // -1: not known
};

int64_t served(const test::ReleaseServer& server, size_t from, int64_t* requests) {
  auto log = server.requests();
  int64_t sent = 0;
  *requests = 0;
  for (size_t i = from; i < log.size(); ++i) {
    if (log[i].Path.starts_with("/_control")) continue;
    sent += log[i].BodyBytes;
    ++*requests;
  }
  return sent;
}

bool have(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 1024;
  const double mbit = argc > 2 ? std::atof(argv[2]) : 100;
  const double bytesPerSecond = mbit * 1e6 / 8;
  const int dripMs = static_cast<int>(1000.0 * kPiece / bytesPerSecond);

  const std::string v1 = noise(static_cast<size_t>(mib) << 20, 42);
  int64_t edited = 0;
  const std::string v2 = patched(v1, edited);
  const double size = static_cast<double>(v2.size());

  std::printf("%lld MiB pack, 20 edits of %.2f MiB in all (%.2f %% of the pack)\n",
              static_cast<long long>(mib), static_cast<double>(edited) / (1 << 20),
              100.0 * static_cast<double>(edited) / size);
  std::printf("\nbytes sent against the average chunk size (index included)\n");
  std::printf("  %8s %8s %8s %12s %8s %10s\n", "min", "avg", "max", "sent MiB", "% pack",
              "requests");
  for (uint32_t avg : {8u << 10, 16u << 10, 32u << 10, 64u << 10, 128u << 10, 256u << 10}) {
    ChunkParams p{avg / 4, avg, avg * 4};
    ChunkIndex from = indexOf(v1, p), to = indexOf(v2, p);
    LocalChunks local;
    local.add("old", from);
    PatchPlan plan = planPatch(to, local);
    int64_t sent = plan.fetchBytes + static_cast<int64_t>(encodeChunkIndex(to).size());
    std::printf("  %7uK %7uK %7uK %12.2f %8.2f %10zu\n", p.minSize >> 10, p.avgSize >> 10,
                p.maxSize >> 10, static_cast<double>(sent) / (1 << 20), 100.0 * sent / size,
                plan.fetches.size() + 1);
  }

  test::TempDir dir;
  const fs::path site = dir.path() / "site" / "launcher";
  test::ReleaseFixture rel({{"TarroMerund.exe", "game"}, {"tarromerund.pck", v2}}, "launcher", 2);
  Asset pack = rel.release.Game.Files[1];
  std::string indexBytes = encodeChunkIndex(indexOf(v2, releaseChunkParams));
  pack.ChunkIndex = ChunkIndexRef{sha256Hex(indexBytes), static_cast<int64_t>(indexBytes.size())};
  test::writeFile(site / test::u8path(pack.URL), v2);
  test::writeFile(site / test::u8path(chunkIndexURL(pack)), indexBytes);
  test::writeFile(dir.path() / "old.pck", v1);
  test::ReleaseServer server(dir.path() / "site");
  const test::ServerRule line{.DripBytes = kPiece, .DripMs = dripMs};
  // Every answer, whoever asks, goes down the same line.
  server.rule("*", line);

  BuildSettings settings{server.url("/launcher/stable.json"), test::testKey().publicKeyHex,
                         "1.0.10", "true"};
  auto u = newUpdater(dir.str("root"), settings);
  if (!u) {
    std::fprintf(stderr, "%s\n", u.error().message().c_str());
    return 1;
  }
  std::vector<Row> rows;

  {  // the launcher with indexes: the old pack's index kept, as after an install
    Row row{"launcher, indexes"};
    std::string oldIndex = encodeChunkIndex(indexOf(v1, releaseChunkParams));
    (void)atomicBytes(keptIndexPath(u->Root, sha256Hex(oldIndex)), oldIndex);
    LocalChunks local;
    local.add(dir.str("old.pck"), *decodeChunkIndex(oldIndex));
    size_t from = server.requests().size();
    auto start = Clock::now();
    auto index = fetchChunkIndex(*u, Context(), pack);
    if (!index) {
      std::fprintf(stderr, "index: %s\n", index.error().message().c_str());
      return 1;
    }
    PatchPlan plan = planPatch(*index, local);
    bool fellBack = false;
    PatchStats stats;
    Error e = patchFile(*u, Context(), dir.str("root/new.pck"), 0, plan.fetchBytes, pack, plan,
                        fellBack, &stats);
    row.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (e || fellBack) {
      std::fprintf(stderr, "patch: %s\n", fellBack ? "fell back" : e.message().c_str());
      return 1;
    }
    row.sent = served(server, from, &row.requests);
    row.oldRead = stats.localRead;
    rows.push_back(row);
  }
  {  // the launcher without: the whole file
    Row row{"launcher, whole file"};
    Asset whole = pack;
    whole.ChunkIndex.reset();
    size_t from = server.requests().size();
    auto start = Clock::now();
    Error e = u->download(Context(), dir.str("root/whole.pck"), 0, whole.Size, whole);
    row.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (e) {
      std::fprintf(stderr, "download: %s\n", e.message().c_str());
      return 1;
    }
    row.sent = served(server, from, &row.requests);
    row.oldRead = 0;
    rows.push_back(row);
  }
  if (have("zsync") && have("zsyncmake")) {
    Row row{"zsync"};
    const std::string file = (site / test::u8path(pack.URL)).string();
    std::string make = "cd '" + (site / test::u8path(pack.URL)).parent_path().string() +
                       "' && zsyncmake -u tarromerund.pck -o pack.zsync tarromerund.pck >/dev/null";
    if (std::system(make.c_str()) == 0) {
      size_t from = server.requests().size();
      auto start = Clock::now();
      std::string url =
          server.url("/launcher/" + pack.URL.substr(0, pack.URL.rfind('/')) + "/pack.zsync");
      std::string run = "cd '" + dir.str() + "' && zsync -q -i old.pck -o zsync.pck '" + url +
                        "' >/dev/null 2>&1";
      int status = std::system(run.c_str());
      row.seconds = std::chrono::duration<double>(Clock::now() - start).count();
      row.sent = served(server, from, &row.requests);
      if (status != 0) row.name += " (failed)";
      rows.push_back(row);
    }
  } else {
    std::puts("zsync not installed (scripts/setup installs it)");
  }
  if (have("casync")) {
    Row row{"casync"};
    std::string make = "cd '" + dir.str() + "' && casync make --store=site/store pack.caibx '" +
                       (site / test::u8path(pack.URL)).string() + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) == 0) {
      size_t from = server.requests().size();
      auto start = Clock::now();
      std::string run = "cd '" + dir.str() +
                        "' && casync extract --seed=old.pck --store=" + server.url("/store") +
                        " pack.caibx casync.pck >/dev/null 2>&1";
      int status = std::system(run.c_str());
      row.seconds = std::chrono::duration<double>(Clock::now() - start).count();
      row.sent = served(server, from, &row.requests);
      if (status != 0) row.name += " (failed)";
      rows.push_back(row);
    }
  } else {
    std::puts("casync not installed (scripts/setup installs it)");
  }

  std::printf("\n%.0f Mbit/s line; line time = bytes sent at that rate\n", mbit);
  std::printf("  %-22s %12s %8s %9s %9s %8s %12s\n", "", "sent MiB", "% pack", "requests", "wall s",
              "x line", "old read/x");
  for (const Row& r : rows) {
    double line = static_cast<double>(r.sent) / bytesPerSecond;
    std::printf("  %-22s %12.2f %8.2f %9lld %9.2f %8.2f", r.name.c_str(),
                static_cast<double>(r.sent) / (1 << 20), 100.0 * r.sent / size,
                static_cast<long long>(r.requests), r.seconds, line > 0 ? r.seconds / line : 0);
    if (r.oldRead >= 0) {
      std::printf(" %12.3f\n", static_cast<double>(r.oldRead) / static_cast<double>(v1.size()));
    } else {
      std::printf(" %12s\n", "-");
    }
  }
  if (rows.size() > 2 && rows[2].sent > 0) {
    std::printf("  ratio launcher/zsync bytes %.3f\n",
                static_cast<double>(rows[0].sent) / static_cast<double>(rows[2].sent));
  }
  return 0;
}
#endif
