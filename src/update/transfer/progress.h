#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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

// The clock reports are spaced by and speeds measured with. Empty: the
// steady clock; tests step one by hand, so what is reported follows from
// the bytes that arrived, not from how fast the machine ran.
using ReportClock = std::function<std::chrono::steady_clock::time_point()>;

// The one running count of a transfer that spans files: the bytes of the
// files already in, the file under way, and the total towards which the
// bar moves. The install keeps one for a whole build; a patch that turns
// out to need the whole file says so here, so the total grows with it and
// the count never runs past it.
class TransferCount {
 public:
  explicit TransferCount(int64_t total = 0) : total_(total) {}

  int64_t done() const { return done_; }
  int64_t total() const { return total_; }

  // A file starts that is to bring `planned` bytes.
  void begin(int64_t planned) { current_ = planned; }
  // The file under way brings `actual` bytes instead.
  void replan(int64_t actual) {
    total_ += actual - current_;
    current_ = actual;
  }
  // The file under way is in.
  void finish() {
    done_ += current_;
    current_ = 0;
  }
  // A report `inFile` bytes into the file under way.
  Progress at(const char* phase, int64_t inFile, double speed = 0) const {
    return {phase, std::min(done_ + inFile, total_), total_, speed};
  }

 private:
  int64_t done_ = 0;
  int64_t total_ = 0;
  int64_t current_ = 0;
};

// The bar of one transfer, whichever of its parts reports: a patch that
// gives way to the whole file, a host that fails part-way and a resumed
// file each count from where they stand, and the bar never steps back nor
// runs past its total. The reports of other phases pass unchanged.
class SteadyBar {
 public:
  Progress shown(Progress p) {
    if (p.Phase != "downloading" && p.Phase != "verifying") return p;
    std::lock_guard lock(mutex_);
    p.Done = std::min(std::max(p.Done, done_), p.Total);
    done_ = p.Done;
    return p;
  }

  // `notify` with every report passed through one new bar.
  static NotifyFunc around(NotifyFunc notify) {
    if (!notify) return notify;
    return [bar = std::make_shared<SteadyBar>(), notify = std::move(notify)](const Progress& p) {
      notify(bar->shown(p));
    };
  }

 private:
  std::mutex mutex_;
  int64_t done_ = 0;
};

}  // namespace tarro
