#pragma once
// What the release benchmarks share: generated release files, timing, and the
// process's memory and disk reads as the kernel counts them (Linux only; the
// Windows build compiles these benchmarks but does not run them).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "update/release/crypto.h"
#include "update/release/release.h"

#ifndef _WIN32
#include <cstdio>
#include <cstdlib>

#include "support/release_server.h"
#endif

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

inline double mib(int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Writes `size` bytes of varied content to dir/name without holding them,
// and returns the file's asset. With a `files` folder the file goes where a
// release server serves it: files/<sha256>/<name>.
inline tarro::Asset writeAsset(const fs::path& dir, const std::string& name, int64_t size,
                               unsigned seed, bool serverLayout) {
  std::vector<char> block(1 << 20);
  tarro::Sha256 sha;
  fs::path tmp = dir / ".writing";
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
  fs::path target = serverLayout ? dir / a.SHA256 / name : dir / name;
  fs::create_directories(target.parent_path());
  fs::rename(tmp, target);
  return a;
}

// A release without files yet: what the benchmarks' releases share.
inline tarro::Release emptyRelease() {
  tarro::Release r;
  r.Schema = 1;
  r.Generation = 1;
  r.LauncherVersion = "1.0.10";
  r.Game.Version = "bench";
  r.Game.Entry = "TarroMerund.exe";
  return r;
}

// The release names a game needs; the rest are data files.
inline std::string gameFileName(int i) {
  return i == 0   ? "TarroMerund.exe"
         : i == 1 ? "tarromerund.pck"
                  : "data" + std::to_string(i) + ".bin";
}

#ifndef _WIN32
// A line of `bytesPerSecond` as the release server plays it: every byte of
// every answer, headers included, carried at that rate in pieces of `piece`
// bytes (the interval is kept to the microsecond: 128 KiB at 12.5 MB/s is
// 10.49 ms, and 10 would make the line 4.9 % faster), all answers sharing
// the one line.
inline tarro::test::ServerRule throttledLine(int64_t piece, double bytesPerSecond) {
  return {.DripBytes = piece,
          .DripMs = 1000.0 * static_cast<double>(piece) / bytesPerSecond,
          .SharedLine = true};
}

// What the server sent from its log entry `from` on: body bytes and
// requests, its control requests left out.
struct Served {
  int64_t bytes = 0;
  int64_t requests = 0;
};

inline Served servedSince(const tarro::test::ReleaseServer& server, size_t from) {
  auto log = server.requests();
  Served s;
  for (size_t i = from; i < log.size(); ++i) {
    if (log[i].Path.starts_with("/_control")) continue;
    s.bytes += log[i].BodyBytes;
    ++s.requests;
  }
  return s;
}

// The wall time of a shell command, or nothing when it fails (said on
// standard error).
inline std::optional<double> tryTimed(const std::string& command) {
  auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    return std::nullopt;
  }
  return seconds(Clock::now() - start);
}

// The wall time of a shell command that must succeed; the benchmark ends
// when it fails, since its figures would mean nothing.
inline double timed(const std::string& command) {
  auto t = tryTimed(command);
  if (!t) std::exit(1);
  return *t;
}

inline bool havePrograms(const std::vector<const char*>& programs) {
  for (const char* p : programs) {
    if (std::system(("command -v " + std::string(p) + " >/dev/null 2>&1").c_str()) != 0) {
      return false;
    }
  }
  return true;
}

// A peer program's run against the server, in `dir`, its output dropped.
// It is stopped after `limitSeconds`, so a peer that never finishes (zsync
// asks again and again for ranges whose answer it cannot read) shows as
// failed instead of holding up the benchmark.
struct PeerRun {
  bool ok = false;
  double seconds = 0;
  Served served;
};

inline PeerRun runPeer(const tarro::test::ReleaseServer& server, const fs::path& dir,
                       const std::string& command, int limitSeconds) {
  const size_t from = server.requests().size();
  const auto start = Clock::now();
  const std::string line = "cd '" + dir.string() + "' && timeout " + std::to_string(limitSeconds) +
                           " " + command + " >/dev/null 2>&1";
  PeerRun run;
  run.ok = std::system(line.c_str()) == 0;
  run.seconds = seconds(Clock::now() - start);
  run.served = servedSince(server, from);
  return run;
}
#endif

#ifdef __linux__
// A field of /proc/self/<file> ("VmRSS:" in status is in KiB, "rchar:" in io
// is bytes passed to read calls, sockets' recv not included).
inline int64_t procField(const char* file, const std::string& field) {
  std::ifstream in(std::string("/proc/self/") + file);
  std::string key;
  int64_t value = 0;
  while (in >> key) {
    if (key == field) {
      in >> value;
      return value;
    }
  }
  return -1;
}

// The 1, 5 and 15 minute load averages: benchmarks on a shared machine say
// how busy it was.
inline std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

inline int64_t residentKiB() { return procField("status", "VmRSS:"); }
inline int64_t bytesReadFromFiles() { return procField("io", "rchar:"); }

// The highest resident size seen while it runs, sampled every millisecond.
class PeakMemory {
 public:
  PeakMemory() : idle_(residentKiB()), peak_(idle_) {
    sampler_ = std::thread([this] {
      while (!stop_) {
        peak_ = std::max<int64_t>(peak_, residentKiB());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~PeakMemory() { stopped(); }
  // Growth in KiB above the resident size at construction.
  int64_t stopped() {
    if (sampler_.joinable()) {
      stop_ = true;
      sampler_.join();
    }
    return peak_ - idle_;
  }

 private:
  int64_t idle_;
  std::atomic<int64_t> peak_;
  std::atomic<bool> stop_{false};
  std::thread sampler_;
};
#endif

}  // namespace bench
