// The release builder on a build folder against `cp -r` of the same folder
// followed by `sync` (the copy the builder makes, made durable as the
// builder makes it), in one run, alternating, and the builder once more on
// one thread, and the builder's hash floor: the two SHA-256 passes every
// byte of a release needs (the file's digest and its chunks' digests), as
// separate tasks spread over the CPUs this process may use, largest file
// first, from the page cache. Usage: make_release_bench [MiB] [files] [runs] (default 512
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
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "app/make_release.h"
#include "platform/fs.h"
#include "update/release/crypto.h"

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

// Two SHA-256 passes over every file of the build folder: the whole file's
// digest, and one digest per 16 KiB (the chunks' digests, which cost the same
// per byte). Each pass is a task of its own, so the two passes over one large
// file run side by side; the tasks go to the threads largest first.
double hashFloor(const bench::fs::path& dir) {
  std::vector<std::pair<int64_t, std::string> > files;
  for (const auto& e : bench::fs::directory_iterator(dir / "game")) {
    files.push_back({static_cast<int64_t>(e.file_size()), e.path().string()});
  }
  files.push_back({static_cast<int64_t>(bench::fs::file_size(dir / "launcher.exe")),
                   (dir / "launcher.exe").string()});
  std::sort(files.rbegin(), files.rend());
  for (const auto& f : files) {  // from the page cache, as the builder finds them after cp
    timed("cat '" + f.second + "' >/dev/null");
  }
  const size_t tasks = files.size() * 2;
  std::atomic<size_t> next = 0;
  auto work = [&] {
    std::vector<char> buffer(1 << 20);
    for (size_t t; (t = next++) < tasks;) {
      const bool chunks = t % 2 == 1;
      auto file = tarro::File::openRead(files[t / 2].second);
      if (!file) std::exit(1);
      tarro::Sha256 whole;
      for (;;) {
        auto n = file->read(buffer.data(), buffer.size());
        if (!n || *n == 0) break;
        if (!chunks) {
          whole.update(buffer.data(), *n);
          continue;
        }
        for (size_t at = 0; at < *n; at += 16384) {
          tarro::Sha256 chunk;
          chunk.update(buffer.data() + at, std::min<size_t>(16384, *n - at));
          (void)chunk.digest();
        }
      }
      (void)whole.digest();
    }
  };
  const unsigned threads = std::min<unsigned>(tarro::usableCpuCount(), tasks);
  auto start = Clock::now();
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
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
    double floor = hashFloor(dir);
    // The one-thread build first on odd runs, second on even ones, so
    // neither always inherits the other's writeback.
    double single = run % 2 ? build(dir, 1) : 0;
    double ours = build(dir, 0);
    if (!single) single = build(dir, 1);
    std::printf("run %d, load %s\n", run, bench::loadAverage().c_str());
    std::printf("  %-26s %7.2f s  %7.1f MiB/s\n", "cp -r + sync", peer, mb / peer);
    std::printf("  %-26s %7.2f s  %7.1f MiB/s\n", "hash floor (2 x SHA-256)", floor, mb / floor);
    std::printf("  %-26s %7.2f s  %7.1f MiB/s  %.2f x cp, %.2f x hash floor (goal 1.3)\n",
                "--make-release", ours, mb / ours, ours / peer, ours / floor);
    std::printf("  %-26s %7.2f s  %7.1f MiB/s  %.2f x cp\n", "--make-release, one thread", single,
                mb / single, single / peer);
    // The builder's own work per byte (the cut and the copy besides the two
    // digests) spread evenly over the CPUs: where the cores are few, this
    // rather than the hashing is what no schedule can beat.
    const double work = single / tarro::usableCpuCount();
    std::printf("  %-26s %7.2f s  %.2f x this floor, larger floor %.2f s: %.2f x\n",
                "work floor (1 thread/CPUs)", work, ours / work, std::max(work, floor),
                ours / std::max(work, floor));
  }
  bench::fs::remove_all(dir);
}
#endif
