// How long a check takes to learn the release when the build names the
// manifest on two hosts: the launcher asks both at once and gives the second
// answer 2 s after the first, against a launcher that asks one host after
// the other (each host asked alone, the times added), in the same run.
// Rows: both hosts answer at once; the first host answers late (a far or
// struggling host); the first host is down (refused); the first host never
// answers (only the 20 s deadline ends it). The release server throttles
// each answer to `KiB/s` (a slow line per connection: the two answers do
// not share it, so the few KiB of an extra manifest copy are not charged).
// Usage: manifest_hosts_bench [KiB/s] [late ms] (default 32 and 3000).
// Run with TM_TEST_SOURCE_DIR pointing at tests/ (the test key and server).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "support/release_fixture.h"
#include "support/release_server.h"
#include "support/temp_dir.h"
#include "update/updater.h"

#ifdef _WIN32
int main() {
  std::puts("manifest_hosts_bench runs natively: it shapes the test server's answers");
  return 0;
}
#else

namespace {

using namespace tarro;

struct Row {
  const char* name;
  test::ServerRule first;  // the first host's answer to the manifest
  bool firstDown = false;
};

// Seconds until the release is known, and whether it was.
std::pair<double, bool> check(const std::vector<std::string>& urls, const std::string& root) {
  BuildSettings settings = test::testBuildSettings(urls[0]);
  settings.moreReleaseURLs.assign(urls.begin() + 1, urls.end());
  auto u = newUpdater(root, settings);
  if (!u) return {0, false};
  const auto start = bench::Clock::now();
  auto m = u->fetchManifest(Context());
  return {bench::seconds(bench::Clock::now() - start), m.has_value()};
}

}  // namespace

int main(int argc, char** argv) {
  const double kibPerSecond = argc > 1 ? std::atof(argv[1]) : 32;
  const int lateMs = argc > 2 ? std::atoi(argv[2]) : 3000;
  test::TempDir dir;
  // 64 files: a manifest of a large game, some KiB.
  std::vector<test::ReleaseFile> files = test::minimalGame();
  for (int i = 0; files.size() < 64; ++i) {
    files.push_back({"data/part " + std::to_string(i) + ".bin", "bytes " + std::to_string(i)});
  }
  test::ReleaseFixture release(files);
  release.writeTree(dir.path() / "a");
  release.writeTree(dir.path() / "b");
  const size_t manifestBytes = release.envelope().size();

  test::ReleaseServer a(dir.path() / "a"), b(dir.path() / "b");
  const test::ServerRule line = bench::throttledLine(1024, kibPerSecond * 1024);
  test::ServerRule late = line;
  late.DelayMs = lateMs;
  test::ServerRule silent = line;
  silent.StallAt = 0;
  const std::vector<Row> rows{{"both answer", line},
                              {"first answers late", late},
                              {"first is down", line, true},
                              {"first never answers", silent}};
  std::printf("manifest %zu bytes, %.0f KiB/s per answer, a late host %d ms\n", manifestBytes,
              kibPerSecond, lateMs);
  std::printf("%-22s %12s %12s %8s\n", "", "at once (s)", "in order (s)", "ratio");
  int n = 0;
  for (const Row& row : rows) {
    a.clearRules();
    b.clearRules();
    a.rule("/launcher/stable.json", row.first);
    b.rule("/launcher/stable.json", line);
    const std::string first =
        row.firstDown ? "http://127.0.0.1:1/launcher/stable.json" : a.url("/launcher/stable.json");
    const std::string second = b.url("/launcher/stable.json");
    auto both = check({first, second}, dir.str("root " + std::to_string(++n)));
    auto one = check({first}, dir.str("root " + std::to_string(++n)));
    auto other = check({second}, dir.str("root " + std::to_string(++n)));
    if (!both.second || !other.second) {
      std::printf("%-22s failed\n", row.name);
      return 1;
    }
    const double inOrder = one.first + other.first;
    std::printf("%-22s %12.2f %12.2f %8.2f\n", row.name, both.first, inOrder,
                inOrder > 0 ? both.first / inOrder : 0);
  }
  return 0;
}

#endif
