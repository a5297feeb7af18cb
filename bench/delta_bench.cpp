// A large pack patched in place, over a throttled line: bytes the server
// sent, requests made, wall time and bytes read from the old file, for the
// launcher with chunk indexes, the launcher without (the whole file), zsync,
// casync and zchunk, side by side, on two histories: the one the release
// builder's chunk sizes were chosen on (20 large edits) and one nobody tuned
// on (many small scattered edits, one-byte insertions and deletions, a moved
// block); and the curve of bytes sent against the average chunk size.
//
// Usage: delta_bench [MiB] [Mbit/s] [round trip ms] [runs] [quick] [nosync]
//   (default 1024 at 100, 20 ms, 5 runs; "quick" leaves out the whole-file
//   download, casync and zchunk, for the launcher's rows against zsync and
//   the floors; "nosync" starts each row as the row before left the disk,
//   without the sync and page-cache read, to show what that costs)
// Every answer waits the round trip before its headers, every byte of it
// (headers too) is charged at the line's rate, and all answers share the
// line, so requests side by side buy only hidden round trips.
// The rows of a history run `runs` times, in the opposite order every other
// run, so that what the machine does meanwhile falls on every row alike; the
// table gives each row's median and spread (lowest to highest).
// Configure: cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTM_SANITIZE=OFF
//            && cmake --build build/bench --target delta_bench
// Run with TM_TEST_SOURCE_DIR pointing at tests/ (the test key and server).
// Each figure is printed as soon as it is measured.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "platform/cpus.h"
#include "platform/fs.h"
#include "support/noise.h"
#include "support/release_fixture.h"
#include "support/release_server.h"
#include "support/temp_dir.h"
#include "update/install/build_check.h"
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
// the earlier offsets stay meaningful. The chunk sizes were chosen on this.
std::string largeEdits(const std::string& pack, int64_t& edited, int& edits) {
  std::string out = pack;
  edited = 0;
  edits = 20;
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

// What a game's build does between two releases as often: many small
// changes scattered over the pack (a few bytes to a few KiB overwritten,
// inserted or deleted; one in four a single byte inserted or deleted) and
// one block of 1 MiB moved to another place. Nothing was tuned on it.
std::string smallEdits(const std::string& pack, int64_t& edited, int& edits) {
  std::string out = pack;
  edited = 0;
  edits = 200;
  uint64_t x = 0x9e3779b97f4a7c15ull;
  auto next = [&x] {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return x;
  };
  // Taken from the end, as above; the offsets stay spread over the pack.
  const int64_t step = static_cast<int64_t>(pack.size()) / (edits + 2);
  for (int i = edits; i >= 1; --i) {
    const int64_t at = step * i + static_cast<int64_t>(next() % static_cast<uint64_t>(step / 2));
    const uint64_t r = next();
    const int64_t len = r % 4 == 0 ? 1 : 2 + static_cast<int64_t>((r >> 8) % (6 * 1024));
    edited += len;
    switch ((r >> 4) % 3) {
      case 0:
        out.replace(at, len, noise(len, 5000 + i));
        break;
      case 1:
        out.insert(at, noise(len, 6000 + i));
        break;
      default:
        out.erase(at, len);
    }
  }
  // The moved block: from a tenth of the way in to two thirds of the way.
  const int64_t block = 1 << 20, from = static_cast<int64_t>(out.size()) / 10 + 12345;
  std::string moved = out.substr(from, block);
  out.erase(from, block);
  out.insert(static_cast<int64_t>(out.size()) * 2 / 3 + 777, moved);
  edited += block;
  ++edits;
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Bytes written and not yet on the disk, machine-wide (KiB of Dirty plus
// Writeback): another program's write-back shares the disk with a row.
int64_t pendingWritesKiB() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  int64_t value = 0, sum = 0;
  while (in >> key >> value) {
    if (key == "Dirty:" || key == "Writeback:") sum += value;
    in.ignore(64, '\n');
  }
  return sum;
}

// One measurement of a row.
struct Sample {
  bool ok = false;
  double seconds = 0;
  double check = -1;  // of which the start-up check, when the row has one
  bench::Served served;
  int64_t oldRead = -1;
  int64_t diskRead = 0;    // bytes the kernel fetched from the disk for it
  int64_t pendingKiB = 0;  // the machine's unwritten bytes when it started
};

struct Row {
  std::string name;
  std::function<Sample()> run;
  std::vector<Sample> samples;
};

}  // namespace

int main(int argc, char** argv) {
  // Line by line even into a pipe or a file: a run takes minutes, and a
  // fully buffered table shows nothing until the end, or nothing at all
  // when the run is stopped.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<double> numbers;
  bool quick = false, nosync = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "quick") {
      quick = true;
    } else if (std::string_view(argv[i]) == "nosync") {
      nosync = true;
    } else {
      numbers.push_back(std::atof(argv[i]));
    }
  }
  auto number = [&](size_t i, double fallback) {
    return i < numbers.size() && numbers[i] > 0 ? numbers[i] : fallback;
  };
  const int64_t mib = static_cast<int64_t>(number(0, 1024));
  const double mbit = number(1, 100);
  const double bytesPerSecond = mbit * 1e6 / 8;
  const int roundTripMs = static_cast<int>(number(2, 20));
  const int runs = static_cast<int>(number(3, 5));

  test::TempDir dir;
  const fs::path site = dir.path() / "site" / "launcher";
  const std::string oldPack = dir.str("old.pck");
  std::string oldIndex;
  Asset oldAsset;
  {
    const std::string v1 = noise(static_cast<size_t>(mib) << 20, 42);
    test::writeFile(oldPack, v1);
    oldIndex = encodeChunkIndex(test::chunkIndexOf(v1, releaseChunkParams));
    oldAsset.Path = "tarromerund.pck";
    oldAsset.SHA256 = sha256Hex(v1);
    oldAsset.Size = static_cast<int64_t>(v1.size());
  }
  const int64_t oldSize = oldAsset.Size;
  std::printf("%lld MiB pack, %d runs, load %s, %u usable CPUs\n", static_cast<long long>(mib),
              runs, bench::loadAverage().c_str(), usableCpuCount());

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
  const int limit = static_cast<int>(10 * static_cast<double>(oldSize) / bytesPerSecond) + 60;

  struct History {
    const char* name;
    std::string (*make)(const std::string&, int64_t&, int&);
  };
  const History histories[] = {{"large edits (the chunk sizes were chosen on it)", largeEdits},
                               {"small edits (untuned)", smallEdits}};
  for (const History& history : histories) {
    // The new pack and its index, served as a release serves them; the
    // peers' own indexes beside it (not timed).
    Asset pack;
    int64_t edited = 0;
    int edits = 0;
    {
      const std::string v1 = test::readFile(dir.path() / "old.pck");
      const std::string v2 = history.make(v1, edited, edits);
      std::printf("\n== %s: %d edits of %.2f MiB in all (%.3f %% of the pack)\n", history.name,
                  edits, bench::mib(edited), 100.0 * static_cast<double>(edited) / v2.size());
      std::printf("bytes sent against the average chunk size (index included)\n");
      std::printf("  %8s %8s %8s %10s %12s %8s %10s\n", "min", "avg", "max", "index MiB",
                  "sent MiB", "% pack", "requests");
      for (uint32_t avg : {4u << 10, 8u << 10, 16u << 10, 32u << 10, 64u << 10, 128u << 10}) {
        ChunkParams p{avg / 4, avg, avg * 4};
        ChunkIndex from = test::chunkIndexOf(v1, p), to = test::chunkIndexOf(v2, p);
        LocalChunks local;
        local.add("old", from);
        PatchPlan plan = planPatch(to, local);
        const int64_t indexSize = static_cast<int64_t>(encodeChunkIndex(to).size());
        const int64_t sent = plan.fetchBytes + indexSize;
        std::printf("  %7uK %7uK %7uK %10.2f %12.2f %8.3f %10zu\n", p.minSize >> 10,
                    p.avgSize >> 10, p.maxSize >> 10, bench::mib(indexSize), bench::mib(sent),
                    100.0 * sent / v2.size(), plan.fetches.size() + 1);
      }
      pack.Path = "tarromerund.pck";
      pack.SHA256 = sha256Hex(v2);
      pack.Size = static_cast<int64_t>(v2.size());
      pack.URL = "files/" + pack.SHA256 + "/tarromerund.pck";
      const std::string indexBytes = encodeChunkIndex(test::chunkIndexOf(v2, releaseChunkParams));
      pack.ChunkIndex =
          ChunkIndexRef{sha256Hex(indexBytes), static_cast<int64_t>(indexBytes.size())};
      test::writeFile(site / test::u8path(pack.URL), v2);
      test::writeFile(site / test::u8path(chunkIndexURL(pack)), indexBytes);
    }
    const fs::path packFile = site / test::u8path(pack.URL);
    const double size = static_cast<double>(pack.Size);
    const std::string packURL = pack.URL.substr(0, pack.URL.rfind('/'));

    std::vector<Row> rows;
    // The launcher's patch from the old pack, its index kept as after an
    // install by this launcher, timed as a player's update runs it: from
    // the start of the run, so the start-up check of the installed build
    // (which reads and hashes the old pack whole, as the peers do inside
    // their runs) is in it. That check's file status lets the patch copy the
    // old pack's chunks unhashed. The rechecked row is a file written since
    // the check (every chunk hashed again; no check in the row), and the
    // cut row an installed build without indexes (or cut with other sizes):
    // the old pack is cut with the new index's sizes first, inside the run.
    enum class Local { kept, keptRechecked, cut };
    auto patchRow = [&](Local from) {
      return [&, from]() -> Sample {
        Sample s;
        (void)removeFile(u->Layout.chunkIndex(pack.ChunkIndex->SHA256));
        (void)removeFile(dir.str("root/new.pck"));
        const size_t first = server.requests().size();
        const auto start = Clock::now();
        std::vector<FileInfo> seen;
        if (from == Local::kept) {
          BuildCheck check;
          check.seen = &seen;
          auto intact = checkFiles({{oldPack, &oldAsset}}, check);
          if (!intact || !*intact) {
            std::fprintf(stderr, "the start-up check failed\n");
            return s;
          }
          s.check = bench::seconds(Clock::now() - start);
        }
        auto index = fetchChunkIndex(u->fetcher(), u->Layout, Context(), pack);
        if (!index) {
          std::fprintf(stderr, "index: %s\n", index.error().message().c_str());
          return s;
        }
        LocalChunks local;
        int64_t cutRead = 0;
        if (from != Local::cut) {
          local.add(oldPack, *decodeChunkIndex(oldIndex));
        } else {
          local = localChunks(u->Layout,
                              {{.path = oldPack, .size = oldSize, .cutWith = index->params}});
          cutRead = oldSize;
        }
        PatchPlan plan = planPatch(*index, local);
        if (from == Local::kept) plan.proven.assign(plan.files.size(), seen.front());
        PatchStats stats;
        TransferCount count(plan.fetchBytes);
        PatchResult patched = patchFile(u->fetcher(), u->Layout, u->Reports, Context(),
                                        dir.str("root/new.pck"), count, pack, plan, &stats);
        s.seconds = bench::seconds(Clock::now() - start);
        if (patched.end != PatchEnd::patched) {
          std::fprintf(stderr, "patch: %s\n", patched.error.message().c_str());
          return s;
        }
        s.ok = true;
        s.served = bench::servedSince(server, first);
        s.oldRead = stats.localRead + cutRead + (from == Local::kept ? oldSize : 0);
        return s;
      };
    };
    rows.push_back({"launcher, indexes", patchRow(Local::kept), {}});
    rows.push_back({"  chunks rechecked", patchRow(Local::keptRechecked), {}});
    rows.push_back({"launcher, old file cut", patchRow(Local::cut), {}});
    if (!quick) {
      rows.push_back({"launcher, whole file",
                      [&]() -> Sample {
                        Sample s;
                        Asset whole = pack;
                        whole.ChunkIndex.reset();
                        (void)removeFile(dir.str("root/whole.pck"));
                        const size_t from = server.requests().size();
                        const auto start = Clock::now();
                        Error e =
                            u->download(Context(), dir.str("root/whole.pck"), 0, whole.Size, whole);
                        s.seconds = bench::seconds(Clock::now() - start);
                        if (e) {
                          std::fprintf(stderr, "download: %s\n", e.message().c_str());
                          return s;
                        }
                        s.ok = true;
                        s.served = bench::servedSince(server, from);
                        return s;
                      },
                      {}});
    }
    // The peers: each made its own index of the new pack beside it (not
    // timed), and rebuilds the pack from old.pck over the same line, its
    // output removed before each run. Ten times the whole-file line time
    // bounds a run.
    struct Peer {
      std::string name;
      std::vector<const char*> programs;
      std::string make;
      std::string run;
      std::string output;
    };
    const Peer peers[] = {
        {"zsync",
         {"zsync", "zsyncmake"},
         "cd '" + packFile.parent_path().string() +
             "' && zsyncmake -u tarromerund.pck -o pack.zsync tarromerund.pck",
         "zsync -q -i old.pck -o zsync.pck '" + server.url("/launcher/" + packURL + "/pack.zsync") +
             "'",
         "zsync.pck"},
        {"casync",
         {"casync"},
         "cd '" + dir.str() +
             "' && rm -rf site/store pack.caibx && casync make --store=site/store "
             "pack.caibx '" +
             packFile.string() + "'",
         "casync extract --seed=old.pck --store=" + server.url("/store") + " pack.caibx casync.pck",
         "casync.pck"},
        // A zchunk client keeps the zchunk file of its installed build and
        // fetches the new file's header and missing chunks; unpacking the
        // result is its share of the local work.
        {"zchunk",
         {"zck", "zckdl", "unzck"},
         "cd '" + packFile.parent_path().string() + "' && zck -o pack.zck tarromerund.pck && cd '" +
             dir.str() + "' && zck -o old.zck old.pck",
         "sh -c 'zckdl -q -s old.zck " + server.url("/launcher/" + packURL + "/pack.zck") +
             " && unzck pack.zck'",
         "pack.zck pack"},
    };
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
      rows.push_back({peer.name,
                      [&, p = &peer]() -> Sample {
                        (void)std::system(("cd '" + dir.str() + "' && rm -f " + p->output).c_str());
                        bench::PeerRun run = bench::runPeer(server, dir.path(), p->run, limit);
                        Sample s;
                        s.ok = run.ok;
                        s.seconds = run.seconds;
                        s.served = run.served;
                        return s;
                      },
                      {}});
    }
    // The floors. Any local rebuild writes the new pack and has it on the
    // disk: `cp` of it with that file's `sync` (the patch flushes its own
    // file the same way). The signed digest needs one SHA-256 pass over the
    // new pack, which no thread count shortens: a chain of blocks.
    const std::string copyFile = dir.str("copy.pck");
    rows.push_back({"cp + sync",
                    [&]() -> Sample {
                      Sample s;
                      (void)removeFile(copyFile);
                      auto t = bench::tryTimed("cp '" + packFile.string() + "' '" + copyFile +
                                               "' && sync '" + copyFile + "'");
                      s.ok = t.has_value();
                      s.seconds = t.value_or(0);
                      return s;
                    },
                    {}});
    rows.push_back({"SHA-256 of the new pack",
                    [&]() -> Sample {
                      Sample s;
                      auto file = File::openRead(packFile.string());
                      if (!file) return s;
                      std::vector<char> buffer(1 << 20);
                      Sha256 sha;
                      const auto start = Clock::now();
                      for (;;) {
                        auto n = file->read(buffer.data(), buffer.size());
                        if (!n || *n == 0) break;
                        sha.update(buffer.data(), *n);
                      }
                      s.ok = sha.hexDigest() == pack.SHA256;
                      s.seconds = bench::seconds(Clock::now() - start);
                      return s;
                    },
                    {}});

    std::printf("%.0f Mbit/s line, %d ms round trip; line time = bytes sent at that rate\n", mbit,
                roundTripMs);
    std::printf("  %-4s %-24s %9s %9s %9s %8s %10s %10s %10s\n", "run", "row", "sent MiB",
                "requests", "wall s", "check s", "old read/x", "disk MiB", "unwritten");
    for (int r = 0; r < runs; ++r) {
      std::vector<Row*> order;
      for (Row& row : rows) order.push_back(&row);
      if (r % 2) std::reverse(order.begin(), order.end());
      for (Row* row : order) {
        // As each row finds the machine: the files in the page cache, this
        // program's writes of the row before on the disk.
        if (!nosync) {
          (void)std::system(
              ("sync && cat '" + packFile.string() + "' '" + oldPack + "' >/dev/null").c_str());
        }
        const int64_t pending = pendingWritesKiB();
        const int64_t diskBefore = bench::procField("io", "read_bytes:");
        Sample s = row->run();
        s.diskRead = bench::procField("io", "read_bytes:") - diskBefore;
        s.pendingKiB = pending;
        row->samples.push_back(s);
        std::printf(
            "  %-4d %-24s %9.2f %9lld %9.3f %8s %10s %10.1f %10.1f%s\n", r + 1, row->name.c_str(),
            bench::mib(s.served.bytes), static_cast<long long>(s.served.requests), s.seconds,
            s.check >= 0 ? std::to_string(s.check).substr(0, 5).c_str() : "-",
            s.oldRead >= 0
                ? std::to_string(static_cast<double>(s.oldRead) / oldSize).substr(0, 5).c_str()
                : "-",
            bench::mib(s.diskRead), pending / 1024.0, s.ok ? "" : "  (failed)");
      }
    }

    std::printf("\n%s, %d runs: medians (spread lowest to highest)\n", history.name, runs);
    std::printf("  %-24s %9s %8s %9s %9s %17s %8s\n", "row", "sent MiB", "% pack", "requests",
                "median s", "spread s", "x line");
    std::map<std::string, double> medianOf;
    std::map<std::string, bench::Served> servedOf;
    for (Row& row : rows) {
      std::vector<double> t;
      bench::Served served;
      for (const Sample& s : row.samples) {
        if (!s.ok) continue;
        t.push_back(s.seconds);
        served = s.served;
      }
      if (t.empty()) {
        std::printf("  %-24s failed\n", row.name.c_str());
        continue;
      }
      const double m = median(t);
      medianOf[row.name] = m;
      servedOf[row.name] = served;
      const double lineTime = static_cast<double>(served.bytes) / bytesPerSecond;
      std::printf("  %-24s %9.2f %8.3f %9lld %9.3f %8.3f to %5.3f %8.2f\n", row.name.c_str(),
                  bench::mib(served.bytes), 100.0 * served.bytes / size,
                  static_cast<long long>(served.requests), m, *std::min_element(t.begin(), t.end()),
                  *std::max_element(t.begin(), t.end()), lineTime > 0 ? m / lineTime : 0.0);
    }
    std::vector<double> checks;
    for (const Sample& s : rows[0].samples) {
      if (s.ok) checks.push_back(s.check);
    }
    const double ours = medianOf["launcher, indexes"];
    const bench::Served oursSent = servedOf["launcher, indexes"];
    const double lineFloor = static_cast<double>(oursSent.bytes) / bytesPerSecond;
    const double hashFloor = medianOf["SHA-256 of the new pack"];
    std::printf("  the launcher's start-up check (in its row): median %.3f s\n", median(checks));
    if (medianOf.count("zsync")) {
      std::printf("  ratio launcher/zsync bytes %.3f, wall %.2f\n",
                  static_cast<double>(oursSent.bytes) / servedOf["zsync"].bytes,
                  ours / medianOf["zsync"]);
    }
    if (medianOf.count("cp + sync")) {
      std::printf("  ratio launcher/(cp + sync) wall %.2f\n", ours / medianOf["cp + sync"]);
    }
    std::printf(
        "  floors: line %.3f s (the launcher's %.2f MiB), SHA-256 pass %.3f s; wall / "
        "larger floor %.2f (goal 1.2); without the check %.2f\n",
        lineFloor, bench::mib(oursSent.bytes), hashFloor, ours / std::max(lineFloor, hashFloor),
        (ours - median(checks)) / std::max(lineFloor, hashFloor));
    (void)std::system(("rm -f '" + packFile.string() + "' '" + copyFile + "'").c_str());
  }
  return 0;
}
#endif
