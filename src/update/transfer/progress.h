#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tarro {

// What the launcher is doing. The update layer reports the first four
// (checking, downloading, verifying, running); the window's run and play
// task publish the others: handing over to a new launcher (self), done
// (ready), the three ways a run fails, and a download the player paused.
enum class Phase : uint8_t {
  checking,
  downloading,
  verifying,
  self,
  running,
  ready,
  error,     // failed, and no verified build can be started
  offline,   // failed for want of a network; the last verified build can be played
  fallback,  // failed otherwise; the last verified build can be played
  paused,    // the player paused the download: no failure, what it fetched is kept
};

// A phase's name in the state vocabulary, for the texts that leave the
// program (the smoke result, the frame proof's log).
constexpr std::string_view phaseName(Phase p) {
  switch (p) {
    case Phase::checking:
      return "checking";
    case Phase::downloading:
      return "downloading";
    case Phase::verifying:
      return "verifying";
    case Phase::self:
      return "self";
    case Phase::running:
      return "running";
    case Phase::ready:
      return "ready";
    case Phase::error:
      return "error";
    case Phase::offline:
      return "offline";
    case Phase::fallback:
      return "fallback";
    case Phase::paused:
      return "paused";
  }
  return {};
}

// Whether a run ended in this phase because it failed.
constexpr bool phaseFailed(Phase p) {
  return p == Phase::error || p == Phase::offline || p == Phase::fallback;
}

// One progress report.
struct Progress {
  // The member's own name hides the type's inside the record.
  tarro::Phase Phase = tarro::Phase::checking;
  int64_t Done = 0;
  int64_t Total = 0;
  double Speed = 0;  // bytes per second, 0 when none

  // What is left to go at this speed, in seconds; for a report with one.
  double secondsLeft() const { return static_cast<double>(Total - Done) / Speed; }
};

using NotifyFunc = std::function<void(const Progress&)>;

// The most often a long step reports its progress: often enough for a
// smooth bar, rare enough that reporting costs nothing next to the work.
inline constexpr auto kReportInterval = std::chrono::milliseconds(100);

// The clock reports are spaced by and speeds measured with. Empty: the
// steady clock; tests step one by hand, so what is reported follows from
// the bytes that arrived, not from how fast the machine ran.
using ReportClock = std::function<std::chrono::steady_clock::time_point()>;

inline std::chrono::steady_clock::time_point timeOn(const ReportClock& clock) {
  return clock ? clock() : std::chrono::steady_clock::now();
}

// Whom a run tells about its progress, and the clock its reports are
// spaced by. Either may be empty.
struct ProgressReports {
  NotifyFunc Notify;
  ReportClock Clock;

  void notify(const Progress& p) const {
    if (Notify) Notify(p);
  }
  std::chrono::steady_clock::time_point now() const { return timeOn(Clock); }
};

// The speed of one attempt at a transfer and the pace of its reports, the
// same for every way bytes arrive (a whole file, a patch, a continuation
// chunk by chunk). The speed counts only what crossed the line in this
// attempt, from its start: bytes kept from an earlier attempt or read from
// the installed build are no measure of the line. Not thread-safe: one
// transfer reports from one thread.
class RateSampler {
 public:
  enum class FirstReport {
    afterInterval,  // the first report waits an interval like the others
    atOnce,         // the first report is due whenever it comes
  };
  struct Sample {
    double speed = 0;    // bytes per second since the start, 0 before any time passed
    bool moved = false;  // bytes crossed the line since the report before
  };

  explicit RateSampler(const ProgressReports& reports,
                       FirstReport first = FirstReport::afterInterval)
      : clock_(reports.Clock), start_(timeOn(clock_)) {
    if (first == FirstReport::afterInterval) last_ = start_;
  }

  // The sample when a report is due `lineBytes` into the attempt, none
  // while the last one is younger than kReportInterval.
  std::optional<Sample> sample(int64_t lineBytes) {
    const auto now = timeOn(clock_);
    if (last_ && now - *last_ < kReportInterval) return std::nullopt;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    Sample s{seconds > 0 ? static_cast<double>(lineBytes) / seconds : 0, lineBytes != lastBytes_};
    last_ = now;
    lastBytes_ = lineBytes;
    return s;
  }

 private:
  const ReportClock clock_;
  const std::chrono::steady_clock::time_point start_;
  std::optional<std::chrono::steady_clock::time_point> last_;
  int64_t lastBytes_ = 0;
};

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
  Progress at(Phase phase, int64_t inFile, double speed = 0) const {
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
    if (p.Phase != Phase::downloading && p.Phase != Phase::verifying) return p;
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
