// A large release file over a throttled line that drops once, part way
// through: how many bytes the server sends in all, for the launcher's
// download (which resumes) and for the curl program with --continue-at -,
// side by side. Usage: resume_bench [MiB] [MiB/s] (default 256 at 4).
// Run with TM_TEST_SOURCE_DIR pointing at tests/ (the test key and server).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "support/release_fixture.h"
#include "support/release_server.h"
#include "support/temp_dir.h"
#include "update/release/crypto.h"
#include "update/updater.h"

#ifdef _WIN32
int main() {
  std::puts("resume_bench runs natively: it compares against the curl program");
  return 0;
}
#else

namespace {

using namespace tarro;
using Clock = std::chrono::steady_clock;

constexpr int64_t kPiece = 64 * 1024;

struct Outcome {
  int64_t sent = 0;
  double seconds = 0;
};

// Bytes the server sent for `path` from log entry `from` on: a dropped answer
// sent `dropAt` bytes, a 206 answer the rest from its range's start.
int64_t bytesSent(const test::ReleaseServer& server, const std::string& path, size_t from,
                  int64_t size, int64_t dropAt) {
  auto log = server.requests(path);
  int64_t sent = 0;
  for (size_t i = from; i < log.size(); ++i) {
    int64_t start = 0;
    if (log[i].Status == 206) start = std::atoll(log[i].Headers["range"].c_str() + 6);
    sent += (i == from ? std::min(dropAt, size) : size) - start;
  }
  return sent;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 256;
  const double rate = argc > 2 ? std::atof(argv[2]) : 4;
  const int64_t size = mib * 1024 * 1024;
  const int64_t dropAt = size * 6 / 10;

  test::TempDir dir;
  std::string bytes(static_cast<size_t>(size), '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 13);
  const std::string digest = sha256Hex(bytes);
  test::writeFile(dir.path() / "site" / "launcher" / "files" / digest / "big.bin", bytes);
  Asset asset{"big.bin", "files/" + digest + "/big.bin", digest, size};
  bytes.clear();
  bytes.shrink_to_fit();

  test::ReleaseServer server(dir.path() / "site");
  const std::string path = "/launcher/" + asset.URL;
  const test::ServerRule steady = bench::throttledLine(kPiece, rate * 1024 * 1024);
  test::ServerRule cut = steady;
  cut.DropAt = dropAt;

  // The launcher: one attempt that is cut, then the next one.
  Outcome ours;
  {
    const BuildSettings settings = test::testBuildSettings(server.url("/launcher/stable.json"));
    auto u = newUpdater(dir.str("root"), settings);
    if (!u) {
      std::fprintf(stderr, "%s\n", u.error().message().c_str());
      return 1;
    }
    const std::string dest = dir.str("root/big.bin");
    size_t from = server.requests(path).size();
    auto start = Clock::now();
    server.rule(path, cut);
    Error first = u->download(Context(), dest, 0, size, asset);
    server.rule(path, steady);
    Error second = u->download(Context(), dest, 0, size, asset);
    ours.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!first || second) {
      std::fprintf(stderr, "launcher: expected a cut then a finish, got \"%s\" then \"%s\"\n",
                   first.message().c_str(), second.message().c_str());
      return 1;
    }
    ours.sent = bytesSent(server, path, from, size, dropAt);
  }

  // curl, resuming from the bytes of the file it wrote.
  Outcome theirs;
  {
    const std::string out = dir.str("curl.bin");
    const std::string command = "curl -s -o '" + out + "' '" + server.url(path) + "'";
    size_t from = server.requests(path).size();
    auto start = Clock::now();
    server.rule(path, cut);
    int firstStatus = std::system(command.c_str());
    server.rule(path, steady);
    int secondStatus = std::system(
        ("curl -s -f --continue-at - -o '" + out + "' '" + server.url(path) + "'").c_str());
    theirs.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (firstStatus == 0 || secondStatus != 0 ||
        std::filesystem::file_size(out) != static_cast<uintmax_t>(size)) {
      std::fprintf(stderr, "curl: expected a cut then a finish\n");
      return 1;
    }
    theirs.sent = bytesSent(server, path, from, size, dropAt);
  }

  auto mibOf = [](int64_t b) { return static_cast<double>(b) / (1024 * 1024); };
  std::printf("%lld MiB at %.1f MiB/s, the line cut once at 60 %%\n", static_cast<long long>(mib),
              rate);
  std::printf("  launcher  sent %8.1f MiB = %.3f x the file, %6.1f s\n", mibOf(ours.sent),
              static_cast<double>(ours.sent) / static_cast<double>(size), ours.seconds);
  std::printf("  curl -C - sent %8.1f MiB = %.3f x the file, %6.1f s\n", mibOf(theirs.sent),
              static_cast<double>(theirs.sent) / static_cast<double>(size), theirs.seconds);
  std::printf("  ratio launcher/curl bytes %.3f (1.000 = as thrifty as curl)\n",
              static_cast<double>(ours.sent) / static_cast<double>(theirs.sent));
  return 0;
}
#endif
