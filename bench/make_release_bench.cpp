// The release builder on a build folder against `cp -r` of the same folder
// followed by `sync` (the copy the builder makes, made durable as the
// builder makes it), in one run, alternating, and the builder once more on
// one thread. Usage: make_release_bench [MiB] [files] [runs] (default 512
// MiB in 12 files, 2 runs). Build without sanitizers, e.g.
// cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTM_SANITIZE=OFF
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "platform/cpus.h"

#ifndef __linux__
int main() {
  std::puts("make_release_bench runs natively: it compares against the cp and sync programs");
  return 0;
}
#else
#include "app/make_release.h"

namespace {

using bench::Clock;
using bench::mib;
using bench::seconds;
using bench::timed;

double build(const bench::fs::path& dir, int threads) {
  bench::fs::remove_all(dir / "publish");
  bench::fs::remove(dir / "release.json");
  timed("sync");
  tarro::ReleaseBuild r{
      (dir / "game").string(),    (dir / "launcher.exe").string(), "bench", "1.0.10", 1,
      (dir / "publish").string(), (dir / "release.json").string(), threads};
  auto start = Clock::now();
  if (tarro::Error e = tarro::makeRelease(r)) {
    std::fprintf(stderr, "make-release: %s\n", e.message().c_str());
    std::exit(1);
  }
  return seconds(Clock::now() - start);
}

double copy(const bench::fs::path& dir) {
  bench::fs::remove_all(dir / "copy");
  timed("sync");
  return timed("cp -r '" + (dir / "game").string() + "' '" + (dir / "copy").string() + "' && sync");
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t total = (argc > 1 ? std::atoll(argv[1]) : 512) * 1024 * 1024;
  const int count = argc > 2 ? std::atoi(argv[2]) : 12;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 2;
  if (count < 2 || total < count) return std::fprintf(stderr, "too few files or bytes\n"), 2;
  auto dir = bench::fs::temp_directory_path() / "tarro-make-release-bench";
  bench::fs::remove_all(dir);
  bench::fs::create_directories(dir / "game");
  // One pack of half the build, as games ship, and the rest in data files.
  bench::writeAsset(dir / "game", "TarroMerund.exe", 4 << 20, 1, false);
  bench::writeAsset(dir / "game", "TarroMerund.pck", total / 2, 2, false);
  for (int i = 2; i < count; ++i) {
    bench::writeAsset(dir / "game", bench::gameFileName(i), (total / 2) / (count - 2), i + 1,
                      false);
  }
  bench::writeAsset(dir, "launcher.exe", 2 << 20, 99, false);
  double mb = mib(total);

  std::printf("build folder: %d files, %.0f MiB, cores %u, load %s\n", count, mb,
              tarro::usableCpuCount(), bench::loadAverage().c_str());
  for (int run = 1; run <= runs; ++run) {
    double peer = copy(dir);
    // The one-thread build first on odd runs, second on even ones, so
    // neither always inherits the other's writeback.
    double single = run % 2 ? build(dir, 1) : 0;
    double ours = build(dir, 0);
    if (!single) single = build(dir, 1);
    std::printf("run %d, load %s\n", run, bench::loadAverage().c_str());
    std::printf("  %-26s %7.2f s  %7.1f MiB/s\n", "cp -r + sync", peer, mb / peer);
    std::printf("  %-26s %7.2f s  %7.1f MiB/s  %.2f x cp\n", "--make-release", ours, mb / ours,
                ours / peer);
    std::printf("  %-26s %7.2f s  %7.1f MiB/s  %.2f x cp\n", "--make-release, one thread", single,
                mb / single, single / peer);
  }
  bench::fs::remove_all(dir);
}
#endif
