// The check every launch and every update run makes of the installed build:
// current() (threads up to the cores) against the serial check of the same
// files and against `openssl dgst -sha256` over them, in one run, with the
// page cache warm so all three hash from memory. Two builds: equal files, and
// one large file with small ones (SHA-256 cannot split a file, so there the
// large file sets the pace). Usage: verify_bench [MiB] [files]
// (default 1024 MiB in 20 files). Under Wine the Windows build prints the
// parallel and serial checks only. Build without sanitizers, e.g.
// cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTM_SANITIZE=OFF
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "platform/cpus.h"

#if !defined(__linux__) && !defined(_WIN32)
int main() {
  std::puts("verify_bench runs on Linux (against openssl) or under Wine (parallel against serial)");
  return 0;
}
#else
#include "support/release_fixture.h"
#include "update/install/build_check.h"
#include "update/install/store.h"
#include "update/release/json.h"
#include "update/updater.h"

namespace {

using bench::Clock;
using bench::mib;
using bench::seconds;

// Best of three, so one slice of time lost to another process on this
// shared machine does not decide the figure.
template <class F>
double best(F&& run) {
  double fastest = 1e30;
  for (int i = 0; i < 3; ++i) {
    auto start = Clock::now();
    if (!run()) {
      std::fprintf(stderr, "a check failed\n");
      std::exit(1);
    }
    fastest = std::min(fastest, seconds(Clock::now() - start));
  }
  return fastest;
}

void measure(const char* title, const std::vector<int64_t>& sizes, const bench::fs::path& work) {
  bench::fs::remove_all(work);
  const bench::fs::path root = work / "root";
  tarro::Release r = bench::emptyRelease();
  r.Launcher = tarro::test::assetFor("TarroMerundLauncher.exe", "launcher");
  bench::fs::path staging = work / "files";
  bench::fs::create_directories(staging);
  for (size_t i = 0; i < sizes.size(); ++i) {
    r.Game.Files.push_back(bench::writeAsset(staging, bench::gameFileName(static_cast<int>(i)),
                                             sizes[i], static_cast<unsigned>(i + 1), false));
  }
  auto made =
      tarro::newUpdater(root.string(), {"https://releases.example.test/launcher/stable.json",
                                        tarro::test::testKey().publicKeyHex, "1.0.10", "false"});
  if (!made) {
    std::fprintf(stderr, "updater: %s\n", made.error().message().c_str());
    std::exit(1);
  }
  tarro::Updater u = *made;
  const std::string id = tarro::gameID(r);
  bench::fs::create_directories(bench::fs::path(u.Layout.versionDir(id)).parent_path());
  bench::fs::rename(staging, u.Layout.versionDir(id));
  std::ofstream(bench::fs::path(u.Layout.versionDir(id)) / "release.json", std::ios::binary)
      << tarro::test::signEnvelope(tarro::json::encodeCompact(r));
  if (tarro::Error e = u.writeState({id, "", 1, ""})) {
    std::fprintf(stderr, "state: %s\n", e.message().c_str());
    std::exit(1);
  }

  int64_t total = 0;
  std::string files;
  for (const tarro::Asset& a : r.Game.Files) {
    total += a.Size;
    files += " '" + (bench::fs::path(u.Layout.versionDir(id)) / a.Path).string() + "'";
  }
  const std::string largest =
      " '" + (bench::fs::path(u.Layout.versionDir(id)) / r.Game.Files.front().Path).string() + "'";

  // Warm the page cache: every side below hashes from memory.
  if (!u.verifiedVersion(id, {.threads = 1})) std::exit(1);

  const double serial = best([&] { return u.verifiedVersion(id, {.threads = 1}).has_value(); });
#ifdef _WIN32
  // Under Wine no openssl can be started from here: the Windows figures are
  // the parallel check against the serial one of the same executable, to
  // set beside this benchmark's Linux run (openssl there) on the same machine.
  const double parallel = best([&] { return u.current().has_value(); });
  std::printf("%s: %zu files, %.0f MiB, largest %.0f MiB, %u cores\n", title, sizes.size(),
              mib(total), mib(sizes.front()), tarro::usableCpuCount());
  std::printf("  current() (parallel)        %7.3f s  %7.1f MiB/s\n", parallel,
              mib(total) / parallel);
  std::printf("  serial check                %7.3f s  %7.1f MiB/s  speed-up %.2f x\n", serial,
              mib(total) / serial, serial / parallel);
  (void)largest;
  (void)files;
#else
  bench::PeakMemory memory;
  const double parallel = best([&] { return u.current().has_value(); });
  const int64_t growthKiB = memory.stopped();
  const double openssl = best(
      [&] { return std::system(("openssl dgst -sha256" + files + " >/dev/null").c_str()) == 0; });
  const double opensslLargest = best(
      [&] { return std::system(("openssl dgst -sha256" + largest + " >/dev/null").c_str()) == 0; });
  // The parallel check's fair peer: as many openssl processes side by side
  // as the check runs threads, each taking the next file, largest first (the
  // files are listed that way), as the check's threads do.
  const unsigned threads = std::min<unsigned>(
      {tarro::usableCpuCount(), tarro::maxCheckThreads, static_cast<unsigned>(sizes.size())});
  const double opensslParallel = best([&] {
    return std::system(("printf '%s\\n'" + files + " | xargs -d '\\n' -P " +
                        std::to_string(threads) + " -n 1 openssl dgst -sha256 >/dev/null")
                           .c_str()) == 0;
  });

  std::printf("%s: %zu files, %.0f MiB, largest %.0f MiB, %u cores, load %s\n", title, sizes.size(),
              mib(total), mib(sizes.front()), tarro::usableCpuCount(),
              bench::loadAverage().c_str());
  std::printf("  current() (parallel)        %7.3f s  %7.1f MiB/s\n", parallel,
              mib(total) / parallel);
  std::printf("  serial check                %7.3f s  %7.1f MiB/s  speed-up %.2f x\n", serial,
              mib(total) / serial, serial / parallel);
  std::printf("  openssl dgst, all files     %7.3f s  %7.1f MiB/s  serial check/openssl %.2f\n",
              openssl, mib(total) / openssl, serial / openssl);
  std::printf("  %u openssl side by side     %7.3f s  %7.1f MiB/s  current()/them %.2f\n", threads,
              opensslParallel, mib(total) / opensslParallel, parallel / opensslParallel);
  std::printf("  openssl dgst, largest file  %7.3f s  %7.1f MiB/s  current()/openssl %.2f\n",
              opensslLargest, mib(sizes.front()) / opensslLargest, parallel / opensslLargest);
  std::printf("  peak memory above idle during current(): %lld KiB (goal < 32 MiB)\n",
              static_cast<long long>(growthKiB));
#endif
  bench::fs::remove_all(work);
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t total = (argc > 1 ? std::atoll(argv[1]) : 1024) * 1024 * 1024;
  const int count = argc > 2 ? std::atoi(argv[2]) : 20;
  const bench::fs::path work = bench::fs::temp_directory_path() / "tarro-verify-bench";

  std::vector<int64_t> equal(static_cast<size_t>(count), total / count);
  measure("equal files", equal, work);

  // 900 MiB of 1024 in one file, the rest spread over the others.
  const int64_t large = total * 900 / 1024;
  std::vector<int64_t> skewed{large};
  for (int i = 1; i < count; ++i) skewed.push_back((total - large) / (count - 1));
  measure("one large file", skewed, work);
  return 0;
}
#endif
