// Streams one large file from the local release server through the launcher's
// HTTP client and through the curl program, and prints both rates and their
// ratio. Usage: download_bench [MiB] (default 512). Run from the source tree
// or with TM_TEST_SOURCE_DIR pointing at tests/.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/http.h"

#ifdef _WIN32
int main() {
  std::puts("download_bench runs natively: it compares against the curl program");
  return 0;
}
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The clock starts before the request, so the wait for the headers counts as well as the body, as
// it does for curl. The body is read into one reused buffer and dropped; a read of 0 bytes marks
// its end.
double viaClient(tarro::HttpClient& client, const std::string& url, int64_t size) {
  std::vector<char> buffer(256 * 1024);
  auto start = Clock::now();
  auto r = client.get(tarro::Context(), url);
  if (!r || r->status != 200) {
    std::fprintf(stderr, "client: %s\n", r ? "bad status" : r.error().message().c_str());
    std::exit(1);
  }
  int64_t got = 0;
  while (true) {
    auto n = r->body->read(buffer.data(), buffer.size());
    if (!n) {
      std::fprintf(stderr, "client: %s\n", n.error().message().c_str());
      std::exit(1);
    }
    if (*n == 0) break;
    got += static_cast<int64_t>(*n);
  }
  // A body cut short would look like a fast download, so a wrong length ends the run.
  if (got != size) std::exit(1);
  return seconds(Clock::now() - start);
}

// The time includes starting the shell and curl. With -f an HTTP error gives a nonzero exit
// status, so an error page is not timed as a download.
double viaCurl(const std::string& url) {
  auto start = Clock::now();
  std::string command = "curl -s -f -o /dev/null '" + url + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "curl failed\n");
    std::exit(1);
  }
  return seconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  int64_t mib = argc > 1 ? std::atoll(argv[1]) : 512;
  int64_t size = mib * 1024 * 1024;
  const char* sourceDir = std::getenv("TM_TEST_SOURCE_DIR");
  std::string script = std::string(sourceDir ? sourceDir : "tests") + "/support/release_server.py";

  // The process id in the name keeps two runs at once out of each other's folder.
  auto root =
      std::filesystem::temp_directory_path() / ("tm-download-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(root / "launcher");
  {
    std::ofstream out(root / "launcher" / "big.bin", std::ios::binary);
    std::vector<char> block(1 << 20);
    // The product comes first, then the shift, and the cast keeps the low byte: i = 1 gives
    // 324027, stored as 187.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 13);
    for (int64_t i = 0; i < mib; ++i)
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }

  int fds[2];
  // The server's standard output comes back through this pipe; its first line is the port it
  // listens on.
  if (pipe(fds) != 0) return 1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    execlp("python3", "python3", script.c_str(), "--root", root.c_str(), nullptr);
    // Reached only when exec fails. The child must end here, or it would run the parent's code
    // below as a second benchmark.
    _exit(127);
  }
  // While the parent held its own write end, fgets could not see end of file if the child died
  // without printing a port.
  close(fds[1]);
  char line[32] = {};
  FILE* portIn = fdopen(fds[0], "r");
  if (!portIn || !std::fgets(line, sizeof line, portIn)) {
    std::fprintf(stderr, "release server did not start (%s)\n", script.c_str());
    return 1;
  }
  std::string url = "http://127.0.0.1:" + std::to_string(std::atoi(line)) + "/launcher/big.bin";

  auto client = tarro::newHttpClient();
  double bestClient = 1e9, bestCurl = 1e9;
  // The two take turns within a round, so a slow spell of the machine is likely to touch both; the
  // minimum then drops the disturbed rounds.
  for (int round = 0; round < 5; ++round) {
    bestClient = std::min(bestClient, viaClient(*client, url, size));
    bestCurl = std::min(bestCurl, viaCurl(url));
  }
  // The server is stopped and reaped before the folder it serves is removed.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::filesystem::remove_all(root);

  double mb = static_cast<double>(size) / (1024 * 1024);
  std::printf("download of %lld MiB from the local server, best of 5\n",
              static_cast<long long>(mib));
  std::printf("  launcher client  %8.1f MiB/s\n", mb / bestClient);
  std::printf("  curl             %8.1f MiB/s\n", mb / bestCurl);
  // Rates are the inverse of times, so curl's time goes on top: 0.4 s for curl against 0.5 s for
  // the client gives 0.80.
  std::printf("  ratio client/curl %.2f (1.00 = as fast as curl)\n", bestCurl / bestClient);
  return 0;
}
#endif
