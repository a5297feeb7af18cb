// A full install of a many-file release from the local release server,
// against curl fetching the same files to disk followed by sha256sum; then
// the peak memory of the install and the throughput of the verification
// that every launch performs. Usage: install_bench [MiB] [files]
// (default 1024 MiB in 20 files). Build without sanitizers, e.g.
// cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTM_SANITIZE=OFF
// and run with TM_TEST_SOURCE_DIR=<tests/>.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
int main() {
  std::puts("install_bench runs natively: it compares against the curl program");
  return 0;
}
#else
#include <sys/resource.h>

#include "support/release_fixture.h"
#include "support/release_server.h"
#include "update/crypto.h"
#include "update/json.h"
#include "update/store.h"
#include "update/updater.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

long peakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Writes `size` bytes of varied content without holding them, returning the asset.
tarro::Asset writeAsset(const fs::path& files, const std::string& name, int64_t size,
                        unsigned seed) {
  std::vector<char> block(1 << 20);
  tarro::Sha256 sha;
  fs::path tmp = files / "tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    uint64_t x = seed * 2654435761u + 1;
    for (int64_t left = size; left > 0;) {
      for (char& c : block) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = static_cast<char>(x);
      }
      size_t n = static_cast<size_t>(std::min<int64_t>(left, block.size()));
      out.write(block.data(), static_cast<std::streamsize>(n));
      sha.update(block.data(), n);
      left -= static_cast<int64_t>(n);
    }
  }
  tarro::Asset a;
  a.Path = name;
  a.SHA256 = sha.hexDigest();
  a.Size = size;
  a.URL = "files/" + a.SHA256 + "/" + name;
  fs::create_directories(files / a.SHA256);
  fs::rename(tmp, files / a.SHA256 / name);
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 1024;
  const int count = argc > 2 ? std::atoi(argv[2]) : 20;
  const fs::path work = fs::temp_directory_path() / "tarro-install-bench";
  fs::remove_all(work);
  const fs::path files = work / "tree" / "launcher" / "files";
  fs::create_directories(files);

  tarro::Release r;
  r.Schema = 1;
  r.Generation = 1;
  r.LauncherVersion = "1.0.10";
  r.Game.Version = "bench";
  r.Game.Entry = "TarroMerund.exe";
  const int64_t each = mib * 1024 * 1024 / count;
  for (int i = 0; i < count; ++i) {
    std::string name = i == 0   ? "TarroMerund.exe"
                       : i == 1 ? "tarromerund.pck"
                                : "data" + std::to_string(i) + ".bin";
    r.Game.Files.push_back(writeAsset(files, name, each, i + 1));
  }
  r.Launcher = writeAsset(files, "TarroMerundLauncher.exe", 1024, 99);
  std::ofstream(work / "tree" / "launcher" / "stable.json", std::ios::binary)
      << tarro::test::signEnvelope(tarro::json::encodeCompact(r));

  tarro::test::ReleaseServer server(work / "tree");
  const std::string manifest = server.url("/launcher/stable.json");
  auto made = tarro::newUpdater((work / "root").string(),
                                {manifest, tarro::test::testKey().publicKeyHex, "1.0.10", "true"});
  if (!made) {
    std::fprintf(stderr, "updater: %s\n", made.error().message().c_str());
    return 1;
  }
  tarro::Updater u = *made;
  u.Probe = nullptr;  // the generated "game" is not a program

  const long before = peakKiB();
  auto start = Clock::now();
  auto m = u.fetchManifest(tarro::Context());
  auto entry = m ? u.install(tarro::Context(), m->bytes, m->release)
                 : tarro::Result<std::string>(std::unexpected(m.error()));
  const double launcher = seconds(Clock::now() - start);
  if (!entry) {
    std::fprintf(stderr, "install: %s\n", entry.error().message().c_str());
    return 1;
  }
  const long after = peakKiB();

  // The peer: curl fetching every file to disk, then sha256sum over them.
  fs::create_directories(work / "curl");
  std::string fetch = "cd '" + (work / "curl").string() + "' && curl -sS";
  std::string sums = "sha256sum";
  for (const tarro::Asset& a : r.Game.Files) {
    fetch += " -o '" + a.Path + "' '" + server.url("/launcher/" + a.URL) + "'";
    sums += " '" + a.Path + "'";
  }
  start = Clock::now();
  if (std::system((fetch + " && " + sums + " >/dev/null").c_str()) != 0) return 1;
  const double peer = seconds(Clock::now() - start);

  start = Clock::now();
  auto verified = u.current();
  const double verify = seconds(Clock::now() - start);
  if (!verified) return 1;

  const double total = static_cast<double>(each) * count / (1024.0 * 1024.0);
  std::printf("release: %d files, %.0f MiB\n", count, total);
  std::printf("launcher install:       %7.2f s  %7.1f MiB/s\n", launcher, total / launcher);
  std::printf("curl + sha256sum:       %7.2f s  %7.1f MiB/s\n", peer, total / peer);
  std::printf("install time / peer:    %7.2f  (goal <= 1)\n", launcher / peer);
  std::printf(
      "peak memory: %ld KiB before install, %ld KiB after (growth %ld KiB; goal < 32 MiB)\n",
      before, after, after - before);
  std::printf("current() verification: %7.2f s  %7.1f MiB/s\n", verify, total / verify);
  fs::remove_all(work);
  return 0;
}
#endif
