// A first install of a large indexed pack from two hosts, each behind its
// own line of `Mbit/s`, against the same install from one host behind one
// such line, in the same run: wall time, and the bytes each host sent. With
// two hosts the launcher asks both for ranges side by side.
//
// Usage: file_hosts_bench [MiB] [Mbit/s]   (default 64 at 50)
// Run with TM_TEST_SOURCE_DIR pointing at tests/ (the test key and server).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "support/noise.h"
#include "support/release_fixture.h"
#include "support/release_server.h"
#include "support/temp_dir.h"
#include "support/update_site.h"
#include "update/release/crypto.h"
#include "update/transfer/chunk_index.h"
#include "update/updater.h"

#ifdef _WIN32
int main() {
  std::puts("file_hosts_bench runs natively: it shapes the test server's answers");
  return 0;
}
#else

namespace {

using namespace tarro;

struct Run {
  bool ok = false;
  double seconds = 0;
  std::vector<int64_t> sent;  // pack bytes per host
};

// One first install into a fresh root from the manifest on `hosts`.
Run install(const std::vector<test::ReleaseServer*>& hosts, const std::string& root,
            const std::string& packPath) {
  BuildSettings settings = test::testBuildSettings(hosts[0]->url(test::kManifestPath));
  for (size_t i = 1; i < hosts.size(); ++i) {
    settings.moreReleaseURLs.push_back(hosts[i]->url(test::kManifestPath));
  }
  auto u = newUpdater(root, settings);
  if (!u) return {};
  u->Probe = nullptr;  // the generated "game" is not a program
  std::vector<size_t> before;
  for (auto* h : hosts) before.push_back(h->requests(packPath).size());
  const auto start = bench::Clock::now();
  auto m = u->fetchManifest(Context());
  if (!m) return {};
  auto done = u->install(Context(), m->bytes, m->release);
  Run run{done.has_value(), bench::seconds(bench::Clock::now() - start), {}};
  if (!done) std::fprintf(stderr, "install failed: %s\n", done.error().message().c_str());
  for (size_t i = 0; i < hosts.size(); ++i) {
    auto log = hosts[i]->requests(packPath);
    int64_t bytes = 0;
    for (size_t j = before[i]; j < log.size(); ++j) bytes += log[j].BodyBytes;
    run.sent.push_back(bytes);
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 64;
  const double mbit = argc > 2 ? std::atof(argv[2]) : 50;
  test::TempDir dir;
  const std::string pack = test::noise(static_cast<size_t>(mib) << 20, 7);
  test::ReleaseFixture release({{"TarroMerund.exe", "game"}, {"tarromerund.pck", pack}});
  const std::string index = encodeChunkIndex(test::chunkIndexOf(pack));
  Asset& pck = release.release.Game.Files[1];
  pck.ChunkIndex = ChunkIndexRef{sha256Hex(index), static_cast<int64_t>(index.size())};
  for (const char* name : {"a", "b"}) {
    release.writeTree(dir.path() / name);
    test::writeFile(dir.path() / name / "launcher" / test::u8path(chunkIndexURL(pck)), index);
  }
  const std::string packPath = "/launcher/" + pck.URL;
  test::ReleaseServer a(dir.path() / "a"), b(dir.path() / "b");
  const test::ServerRule line = bench::throttledLine(64 * 1024, mbit * 1e6 / 8);
  a.rule("*", line);
  b.rule("*", line);

  std::printf("%lld MiB pack, each host behind its own %.0f Mbit/s line, load %s\n",
              static_cast<long long>(mib), mbit, bench::loadAverage().c_str());
  const Run one = install({&a}, dir.str("one host"), packPath);
  const Run two = install({&a, &b}, dir.str("two hosts"), packPath);
  if (!one.ok || !two.ok) return 1;
  auto mibOf = [](int64_t bytes) { return static_cast<double>(bytes) / (1 << 20); };
  std::printf("%-10s %10s %12s %12s\n", "", "wall (s)", "host a MiB", "host b MiB");
  std::printf("%-10s %10.2f %12.2f %12s\n", "one host", one.seconds, mibOf(one.sent[0]), "-");
  std::printf("%-10s %10.2f %12.2f %12.2f\n", "two hosts", two.seconds, mibOf(two.sent[0]),
              mibOf(two.sent[1]));
  std::printf("two hosts / one host: %.2f\n", one.seconds > 0 ? two.seconds / one.seconds : 0);
  return 0;
}

#endif
