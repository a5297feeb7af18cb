// hashFile against the system's sha256sum on the same file, in one run.
//   hash_file_bench [size in MiB, default 256]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/fs.h"
#include "update/install/store.h"
#include "update/release/crypto.h"

namespace {

double seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number becomes 0: the loop below then writes nothing and every rate prints
  // as 0.0.
  long mib = argc > 1 ? std::atol(argv[1]) : 256;
  auto path = (std::filesystem::temp_directory_path() / "tarro-hash-bench.bin").string();
  {
    auto file = tarro::File::createOrTruncate(path);
    if (!file) return std::fprintf(stderr, "%s\n", file.error().message().c_str()), 1;
    // One random MiB is written over and over, so the file can grow large while memory holds a
    // single chunk. SHA-256 does the same work whatever the bytes are.
    auto chunk = tarro::randomBytes(1 << 20);
    if (!chunk) return std::fprintf(stderr, "%s\n", chunk.error().message().c_str()), 1;
    for (long i = 0; i < mib; ++i) {
      if (tarro::Error e = file->writeAll(*chunk)) {
        return std::fprintf(stderr, "%s\n", e.message().c_str()), 1;
      }
    }
  }
  // Warm the page cache so both sides read from memory.
  (void)tarro::hashFile(path);

  auto start = std::chrono::steady_clock::now();
  auto ours = tarro::hashFile(path);
  // Read before the error check and the printing, so neither counts in the time.
  double oursSeconds = seconds(start);

  if (!ours) return std::fprintf(stderr, "%s\n", ours.error().message().c_str()), 1;
  std::printf("file: %ld MiB\n", mib);
  std::printf("%-22s %7.3f s  %8.1f MiB/s\n", "hashFile", oursSeconds, mib / oursSeconds);

  for (const char* peer : {"sha256sum", "openssl dgst -sha256"}) {
    start = std::chrono::steady_clock::now();
    // The peer stays unquoted so the shell splits it into program and arguments; the quotes keep a
    // path with spaces whole.
    std::string command = std::string(peer) + " '" + path + "' >/dev/null";
    int status = std::system(command.c_str());
    // Includes starting the shell and the program, which weighs more the smaller the file.
    double peerSeconds = seconds(start);
    if (status != 0) {
      std::printf("%-22s unavailable\n", peer);
      continue;
    }
    // Below 1 means hashFile was faster: 0.5 s against 1.0 s prints 0.50.
    std::printf("%-22s %7.3f s  %8.1f MiB/s  hashFile time ratio %.2f\n", peer, peerSeconds,
                mib / peerSeconds, oursSeconds / peerSeconds);
  }
  std::filesystem::remove(path);
}
