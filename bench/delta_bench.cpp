// A large pack patched in place, over a throttled line: bytes the server
// sent, requests made, wall time and bytes read from the old file, for the
// launcher with chunk indexes, the launcher without (the whole file), zsync,
// casync and zchunk, side by side; and the curve of bytes sent against the average
// chunk size that chose the release builder's chunk sizes.
//
// Usage: delta_bench [MiB] [Mbit/s] [round trip ms] [quick]
//   (default 1024 at 100, 20 ms; "quick" leaves out the whole-file download,
//   casync and zchunk, for the launcher's rows against zsync and cp + sync)
// Every answer waits the round trip before its headers, and all answers
// share the line, so requests side by side buy only hidden round trips.
// Configure: cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTM_SANITIZE=OFF
//            && cmake --build build/bench --target delta_bench
// Run with TM_TEST_SOURCE_DIR pointing at tests/ (the test key and server).
// Each figure is printed as soon as it is measured: the whole run at 1 GiB
// takes a few minutes, most of them the whole-file download.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "platform/fs.h"
#include "support/noise.h"
#include "support/release_fixture.h"
#include "support/release_server.h"
#include "support/temp_dir.h"
#include "update/install/patch.h"
#include "update/install/store.h"
#include "update/release/crypto.h"
#include "update/transfer/chunk_index.h"
#include "update/transfer/delta.h"
#include "update/transfer/kept_indexes.h"
#include "update/updater.h"

#ifdef _WIN32
int main() {
  std::puts("delta_bench runs natively: it compares against the zsync, casync and zchunk programs");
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

// One row of the table, printed as soon as it is measured.
void printRow(const std::string& name, const bench::Served& sent, double seconds,
              double bytesPerSecond, double packSize, int64_t oldRead, int64_t oldSize) {
  const double line = static_cast<double>(sent.bytes) / bytesPerSecond;
  std::printf("  %-22s %12.2f %8.2f %9lld %9.2f %8.2f", name.c_str(),
              static_cast<double>(sent.bytes) / (1 << 20), 100.0 * sent.bytes / packSize,
              static_cast<long long>(sent.requests), seconds, line > 0 ? seconds / line : 0);
  if (oldRead >= 0) {
    std::printf(" %12.3f\n", static_cast<double>(oldRead) / static_cast<double>(oldSize));
  } else {
    std::printf(" %12s\n", "-");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Line by line even into a pipe or a file: a run takes minutes, and a
  // fully buffered table shows nothing until the end, or nothing at all
  // when the run is stopped.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 1024;
  const double mbit = argc > 2 ? std::atof(argv[2]) : 100;
  const double bytesPerSecond = mbit * 1e6 / 8;
  const int roundTripMs = argc > 3 ? std::atoi(argv[3]) : 20;
  const bool quick = argc > 4 && std::string_view(argv[4]) == "quick";

  const std::string v1 = noise(static_cast<size_t>(mib) << 20, 42);
  int64_t edited = 0;
  const std::string v2 = patched(v1, edited);
  const double size = static_cast<double>(v2.size());
  const int64_t oldSize = static_cast<int64_t>(v1.size());

  std::printf("%lld MiB pack, 20 edits of %.2f MiB in all (%.2f %% of the pack), load %s\n",
              static_cast<long long>(mib), static_cast<double>(edited) / (1 << 20),
              100.0 * static_cast<double>(edited) / size, bench::loadAverage().c_str());
  std::printf("\nbytes sent against the average chunk size (index included)\n");
  std::printf("  %8s %8s %8s %10s %12s %8s %10s\n", "min", "avg", "max", "index MiB", "sent MiB",
              "% pack", "requests");
  for (uint32_t avg : {8u << 10, 16u << 10, 32u << 10, 64u << 10, 128u << 10, 256u << 10}) {
    ChunkParams p{avg / 4, avg, avg * 4};
    ChunkIndex from = test::chunkIndexOf(v1, p), to = test::chunkIndexOf(v2, p);
    LocalChunks local;
    local.add("old", from);
    PatchPlan plan = planPatch(to, local);
    const int64_t indexSize = static_cast<int64_t>(encodeChunkIndex(to).size());
    const int64_t sent = plan.fetchBytes + indexSize;
    std::printf("  %7uK %7uK %7uK %10.2f %12.2f %8.2f %10zu\n", p.minSize >> 10, p.avgSize >> 10,
                p.maxSize >> 10, static_cast<double>(indexSize) / (1 << 20),
                static_cast<double>(sent) / (1 << 20), 100.0 * sent / size,
                plan.fetches.size() + 1);
  }

  test::TempDir dir;
  const fs::path site = dir.path() / "site" / "launcher";
  test::ReleaseFixture rel({{"TarroMerund.exe", "game"}, {"tarromerund.pck", v2}}, "launcher", 2);
  Asset pack = rel.release.Game.Files[1];
  std::string indexBytes = encodeChunkIndex(test::chunkIndexOf(v2, releaseChunkParams));
  pack.ChunkIndex = ChunkIndexRef{sha256Hex(indexBytes), static_cast<int64_t>(indexBytes.size())};
  const fs::path packFile = site / test::u8path(pack.URL);
  test::writeFile(packFile, v2);
  test::writeFile(site / test::u8path(chunkIndexURL(pack)), indexBytes);
  test::writeFile(dir.path() / "old.pck", v1);
  test::ReleaseServer server(dir.path() / "site");
  // Every answer, whoever asks, goes down the same line.
  test::ServerRule line = bench::throttledLine(kPiece, bytesPerSecond);
  line.DelayMs = roundTripMs;
  server.rule("*", line);

  const BuildSettings settings = test::testBuildSettings(server.url("/launcher/stable.json"));
  auto u = newUpdater(dir.str("root"), settings);
  if (!u) {
    std::fprintf(stderr, "%s\n", u.error().message().c_str());
    return 1;
  }

  std::printf("\n%.0f Mbit/s line, %d ms round trip; line time = bytes sent at that rate\n", mbit,
              roundTripMs);
  std::printf("  %-22s %12s %8s %9s %9s %8s %12s\n", "", "sent MiB", "% pack", "requests", "wall s",
              "x line", "old read/x");
  bench::Served ours;
  double oursSeconds = 0;
  // The launcher's patch from the old pack: its index kept, as after an
  // install by this launcher; or none kept (a build installed from a release
  // without indexes, or a publisher who changed the chunk sizes), so the old
  // pack is cut here first, inside the timed run and counted as read. The
  // launcher checks the installed build whole at every start, so its patch
  // copies the chunks of a file still as that check found it unhashed; the
  // rechecked row hashes every chunk again, as for a file touched since.
  const std::string oldIndex = encodeChunkIndex(test::chunkIndexOf(v1, releaseChunkParams));
  FileInfo oldSeen;
  if (auto old = File::openRead(dir.str("old.pck"))) oldSeen = old->info().value_or(FileInfo{});
  enum class Local { kept, keptRechecked, cut };
  // The floor of any local rebuild: the new pack's bytes copied and on
  // disk (that file alone flushed, as the patch flushes its own file),
  // timed just before the launcher's patch, on the disk as the patch finds
  // it: after the gigabytes the whole download and the peers write, this
  // virtual disk's flush takes up to four times as long. A failed copy (a
  // full disk) only leaves the row out: returning, not exiting, lets the
  // temporary folder of several GiB go with it.
  const std::string copyFile = dir.str("copy.pck");
  // As the patch finds them: the source in the page cache, and no other
  // write still on its way to the disk.
  (void)bench::tryTimed("sync && cat '" + packFile.string() + "' >/dev/null");
  const auto copy = bench::tryTimed("cp '" + packFile.string() + "' '" + copyFile + "' && sync '" +
                                    copyFile + "'");
  auto patchRow = [&](const char* name, Local from) -> bool {
    // The new index crosses the line in every row.
    (void)removeFile(u->Layout.chunkIndex(pack.ChunkIndex->SHA256));
    size_t first = server.requests().size();
    auto start = Clock::now();
    auto index = fetchChunkIndex(u->fetcher(), u->Layout, Context(), pack);
    if (!index) {
      std::fprintf(stderr, "index: %s\n", index.error().message().c_str());
      return false;
    }
    LocalChunks local;
    int64_t cutRead = 0;
    if (from != Local::cut) {
      local.add(dir.str("old.pck"), *decodeChunkIndex(oldIndex));
    } else {
      local = localChunks(
          u->Layout, {{.path = dir.str("old.pck"), .size = oldSize, .cutWith = index->params}});
      cutRead = oldSize;
    }
    PatchPlan plan = planPatch(*index, local);
    if (from != Local::keptRechecked) plan.proven.assign(plan.files.size(), oldSeen);
    PatchStats stats;
    TransferCount count(plan.fetchBytes);
    PatchResult patched = patchFile(u->fetcher(), u->Layout, u->Reports, Context(),
                                    dir.str("root/new.pck"), count, pack, plan, &stats);
    const double seconds = bench::seconds(Clock::now() - start);
    if (patched.end != PatchEnd::patched) {
      std::fprintf(stderr, "patch: %s\n", patched.error.message().c_str());
      return false;
    }
    bench::Served served = bench::servedSince(server, first);
    if (from == Local::kept) {
      ours = served;
      oursSeconds = seconds;
    }
    printRow(name, served, seconds, bytesPerSecond, size, stats.localRead + cutRead, oldSize);
    return true;
  };
  if (!patchRow("launcher, indexes", Local::kept)) return 1;
  if (!patchRow("  chunks rechecked", Local::keptRechecked)) return 1;
  if (!patchRow("launcher, old file cut", Local::cut)) return 1;
  if (!quick) {  // the launcher without: the whole file
    Asset whole = pack;
    whole.ChunkIndex.reset();
    size_t from = server.requests().size();
    auto start = Clock::now();
    Error e = u->download(Context(), dir.str("root/whole.pck"), 0, whole.Size, whole);
    const double seconds = bench::seconds(Clock::now() - start);
    if (e) {
      std::fprintf(stderr, "download: %s\n", e.message().c_str());
      return 1;
    }
    printRow("launcher, whole file", bench::servedSince(server, from), seconds, bytesPerSecond,
             size, 0, oldSize);
  }

  // The peers: each makes its own index of the new pack beside it (not
  // timed), then rebuilds the pack from old.pck over the same line. Ten
  // times the whole-file line time bounds a run.
  struct Peer {
    std::string name;
    std::vector<const char*> programs;
    std::string make;
    std::string run;
  };
  const std::string packURL = pack.URL.substr(0, pack.URL.rfind('/'));
  const Peer peers[] = {
      {"zsync",
       {"zsync", "zsyncmake"},
       "cd '" + packFile.parent_path().string() +
           "' && zsyncmake -u tarromerund.pck -o pack.zsync tarromerund.pck",
       "zsync -q -i old.pck -o zsync.pck '" + server.url("/launcher/" + packURL + "/pack.zsync") +
           "'"},
      {"casync",
       {"casync"},
       "cd '" + dir.str() + "' && casync make --store=site/store pack.caibx '" + packFile.string() +
           "'",
       "casync extract --seed=old.pck --store=" + server.url("/store") + " pack.caibx casync.pck"},
      // A zchunk client keeps the zchunk file of its installed build and
      // fetches the new file's header and missing chunks; unpacking the
      // result is its share of the local work.
      {"zchunk",
       {"zck", "zckdl", "unzck"},
       "cd '" + packFile.parent_path().string() + "' && zck -o pack.zck tarromerund.pck && cd '" +
           dir.str() + "' && zck -o old.zck old.pck",
       "sh -c 'zckdl -q -s old.zck " + server.url("/launcher/" + packURL + "/pack.zck") +
           " && unzck pack.zck'"},
  };
  const int limit = static_cast<int>(10 * size / bytesPerSecond) + 60;
  bench::Served zsync;
  double zsyncSeconds = 0;
  for (const Peer& peer : peers) {
    if (quick && peer.name != "zsync") continue;
    if (!bench::havePrograms(peer.programs)) {
      std::printf("  %s not installed (scripts/setup installs it)\n", peer.name.c_str());
      continue;
    }
    if (std::system((peer.make + " >/dev/null 2>&1").c_str()) != 0) {
      std::printf("  %s could not index the pack\n", peer.name.c_str());
      continue;
    }
    bench::PeerRun run = bench::runPeer(server, dir.path(), peer.run, limit);
    if (peer.name == "zsync" && run.ok) {
      zsync = run.served;
      zsyncSeconds = run.seconds;
    }
    printRow(peer.name + (run.ok ? "" : " (failed)"), run.served, run.seconds, bytesPerSecond, size,
             -1, oldSize);
  }
  if (copy) printRow("cp + sync", {}, *copy, bytesPerSecond, size, -1, oldSize);
  if (zsync.bytes > 0) {
    std::printf("  ratio launcher/zsync bytes %.3f, wall %.2f\n",
                static_cast<double>(ours.bytes) / static_cast<double>(zsync.bytes),
                oursSeconds / zsyncSeconds);
  }
  if (copy) std::printf("  ratio launcher/(cp + sync) wall %.2f\n", oursSeconds / *copy);
  return 0;
}
#endif
