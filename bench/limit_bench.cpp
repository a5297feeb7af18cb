// The download limit on the line: a first install of an indexed pack at a
// limit of 1, 5 and 20 MB/s, from one host and from three at once, against
// curl's own --limit-rate fetching the same pack from the same server in the
// same run. The rate is counted where the bytes leave the hosts (the test
// server's timeline), from 2 s after the first byte to the last one, and
// given as a share of the limit; the worst full 2 s window beside it. The
// CPU the process spent per MB downloaded comes with each row, and an
// unlimited install is its peer.
//
// Usage: limit_bench [seconds per row]   (default 8)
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
#include "update/transfer/delta.h"
#include "update/updater.h"

#ifdef _WIN32
int main() {
  std::puts("limit_bench runs natively: it reads the test server's timeline");
  return 0;
}
#else
#include <sys/resource.h>

namespace {

using namespace tarro;

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Line {
  double rate = 0;   // bytes per second from 2 s after the first byte
  double worst = 0;  // the full 2 s window furthest from the mean, bytes per second
  int64_t bytes = 0;
};

// What the hosts' timelines say about the pieces logged after `from` of each.
Line measured(const std::vector<test::ReleaseServer*>& hosts, const std::vector<size_t>& from,
              double limit) {
  std::vector<test::SentPiece> pieces;
  for (size_t i = 0; i < hosts.size(); ++i) {
    auto sent = hosts[i]->sent();
    pieces.insert(pieces.end(), sent.begin() + static_cast<long>(from[i]), sent.end());
  }
  Line line;
  if (pieces.empty()) return line;
  std::sort(pieces.begin(), pieces.end(), [](auto& a, auto& b) { return a.T < b.T; });
  const double start = pieces.front().T + 2, end = pieces.back().T;
  int64_t counted = 0;
  for (const auto& p : pieces) {
    line.bytes += p.Bytes;
    if (p.T >= start) counted += p.Bytes;
  }
  if (end > start) line.rate = static_cast<double>(counted) / (end - start);
  line.worst = limit;
  for (double w = start; w + 2 <= end; w += 2) {
    int64_t in = 0;
    for (const auto& p : pieces) {
      if (p.T >= w && p.T < w + 2) in += p.Bytes;
    }
    const double r = static_cast<double>(in) / 2;
    if (std::abs(r - limit) > std::abs(line.worst - limit)) line.worst = r;
  }
  return line;
}

struct Row {
  bool ok = false;
  Line line;
  double cpuPerMB = 0;
};

Row install(const std::vector<test::ReleaseServer*>& hosts, const std::string& root,
            int64_t limit) {
  auto u = newUpdater(root, test::testBuildSettings(hosts[0]->url(test::kManifestPath)));
  if (!u) return {};
  u->Probe = nullptr;
  u->Net.Pacer->setLimit(limit);
  std::vector<size_t> from;
  for (auto* h : hosts) from.push_back(h->sent().size());
  const double cpu = cpuSeconds();
  auto m = u->fetchManifest(Context());
  if (!m) return {};
  auto done = u->install(Context(), m->bytes, m->release);
  if (!done) {
    std::fprintf(stderr, "install failed: %s\n", done.error().message().c_str());
    return {};
  }
  Row row{true, measured(hosts, from, static_cast<double>(limit)), 0};
  row.cpuPerMB = (cpuSeconds() - cpu) / (static_cast<double>(row.line.bytes) / 1e6);
  return row;
}

// curl with its own limit on the same pack, timed on the same timeline.
Line curlPeer(test::ReleaseServer& host, const std::string& path, int64_t limit) {
  const size_t from = host.sent().size();
  const std::string command =
      "curl -s -o /dev/null --limit-rate " + std::to_string(limit) + " '" + host.url(path) + "'";
  if (std::system(command.c_str()) != 0) return {};
  return measured({&host}, {from}, static_cast<double>(limit));
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 8;
  test::TempDir dir;
  std::vector<std::unique_ptr<test::ReleaseServer> > servers;
  for (const char* name : {"a", "b", "c"}) {
    servers.push_back(std::make_unique<test::ReleaseServer>(dir.path() / name));
  }
  std::printf(
      "limit  hosts  launcher (share of limit, worst 2 s window)   curl --limit-rate"
      "   CPU s/MB limited : unlimited\n");
  int run = 0;
  for (int64_t mb : {1, 5, 20}) {
    const int64_t limit = mb * 1000000;
    // Large enough to come in ranges from several hosts, long enough to measure.
    const auto size = static_cast<size_t>(
        std::max<int64_t>(2 * kSpreadPiece + 1, static_cast<int64_t>(seconds * limit)));
    const std::string pack = test::noise(size, static_cast<uint64_t>(mb));
    for (int hosts : {1, 3}) {
      test::ReleaseFixture f({{"TarroMerund.exe", "game"}, {"tarromerund.pck", pack}}, "launcher",
                             1, std::to_string(mb) + "." + std::to_string(hosts));
      const std::string index = encodeChunkIndex(test::chunkIndexOf(pack));
      Asset& pck = f.release.Game.Files[1];
      pck.ChunkIndex = ChunkIndexRef{sha256Hex(index), static_cast<int64_t>(index.size())};
      std::vector<test::ReleaseServer*> used;
      for (int i = 0; i < hosts; ++i) {
        used.push_back(servers[i].get());
        if (i > 0) f.release.FileHosts.push_back(servers[i]->url("/launcher/"));
      }
      const std::string path = "/launcher/" + pck.URL;
      for (int i = 0; i < 3; ++i) {
        f.writeTree(dir.path() / std::string(1, "abc"[i]));
        test::writeFile(
            dir.path() / std::string(1, "abc"[i]) / "launcher" / test::u8path(chunkIndexURL(pck)),
            index);
        servers[i]->rule(path, {.Timeline = true});
      }
      const Row limited = install(used, dir.str("root " + std::to_string(++run)), limit);
      const Row free = install(used, dir.str("root " + std::to_string(++run)), 0);
      const Line peer = curlPeer(*servers[0], path, limit);
      if (!limited.ok || !free.ok) return 1;
      std::printf(
          "%2lld MB/s  %d     %.3f (worst %.3f)                         %.3f (worst %.3f)"
          "   %.4f : %.4f\n",
          static_cast<long long>(mb), hosts, limited.line.rate / limit, limited.line.worst / limit,
          peer.rate / limit, peer.worst / limit, limited.cpuPerMB, free.cpuPerMB);
      std::fflush(stdout);
    }
  }
  return 0;
}
#endif
