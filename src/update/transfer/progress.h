#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tarro {

// One progress report. Phase is one of "checking", "downloading",
// "verifying", "self", "running", "ready", "error", "offline", "fallback".
struct Progress {
  std::string Phase;
  int64_t Done = 0;
  int64_t Total = 0;
  double Speed = 0;  // bytes per second, 0 when none
};

using NotifyFunc = std::function<void(const Progress&)>;

// The most often a long step reports its progress: often enough for a
// smooth bar, rare enough that reporting costs nothing next to the work.
inline constexpr auto kReportInterval = std::chrono::milliseconds(100);

}  // namespace tarro
