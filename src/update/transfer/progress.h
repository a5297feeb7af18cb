#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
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

class LineMeter;

// Whom a run tells about its progress, and the clock its reports are
// spaced by. Either may be empty.
struct ProgressReports {
  NotifyFunc Notify;
  ReportClock Clock;
  // The run's line: every transfer of one run adds to it, and the speed
  // shown is its. Empty: each transfer measures on its own.
  std::shared_ptr<LineMeter> Line;

  void notify(const Progress& p) const {
    if (Notify) Notify(p);
  }
  std::chrono::steady_clock::time_point now() const { return timeOn(Clock); }
};

// How far back the speed looks: long enough that a burst or a pause of
// one piece does not swing the figure, short enough that it follows the
// line when the line changes.
inline constexpr auto kLineWindow = std::chrono::seconds(3);
// How long the line is watched before it is given a speed at all: over a
// fraction of a second, one burst (the first pieces a socket held, a small
// file that came at once) would stand for the line.
inline constexpr auto kLineWarmUp = std::chrono::seconds(1);

// The bytes that crossed the line during one run, from every transfer at
// once (the lanes of a patch, several hosts, one file after another), and
// the speed they make: the bytes of the last kLineWindow over that time, or
// over the time since the first transfer began while the run is younger;
// none during the first kLineWarmUp.
// Bytes kept from an earlier attempt or read from the installed build are
// never added. Thread-safe.
class LineMeter {
 public:
  explicit LineMeter(ReportClock clock = {}) : clock_(std::move(clock)) {}

  // A transfer starts: the line is watched from here on.
  void begin() {
    std::lock_guard lock(mutex_);
    if (!start_) start_ = timeOn(clock_);
  }
  void add(int64_t bytes) {
    if (bytes <= 0) return;
    std::lock_guard lock(mutex_);
    const auto now = timeOn(clock_);
    if (!start_) start_ = now;
    // Reads that come close together share one entry, so a fast line keeps
    // a short list; an entry leaves the window with its first byte's time.
    if (!recent_.empty() && now - recent_.back().at < kMergeSpan) {
      recent_.back().bytes += bytes;
    } else {
      recent_.push_back({now, bytes});
    }
    inWindow_ += bytes;
    total_ += bytes;
    drop(now);
  }
  // Every byte added since the meter was made.
  int64_t total() {
    std::lock_guard lock(mutex_);
    return total_;
  }
  // Bytes per second over the window; 0 before any time passed.
  double rate() {
    std::lock_guard lock(mutex_);
    if (!start_) return 0;
    const auto now = timeOn(clock_);
    drop(now);
    if (now - *start_ < kLineWarmUp) return 0;
    const double seconds =
        std::chrono::duration<double>(
            std::min<std::chrono::steady_clock::duration>(now - *start_, kLineWindow))
            .count();
    return seconds > 0 ? static_cast<double>(inWindow_) / seconds : 0;
  }

 private:
  static constexpr auto kMergeSpan = std::chrono::milliseconds(10);
  struct Entry {
    std::chrono::steady_clock::time_point at;
    int64_t bytes;
  };
  void drop(std::chrono::steady_clock::time_point now) {
    while (!recent_.empty() && now - recent_.front().at >= kLineWindow) {
      inWindow_ -= recent_.front().bytes;
      recent_.pop_front();
    }
  }

  const ReportClock clock_;
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> start_;
  std::deque<Entry> recent_;
  int64_t inWindow_ = 0;
  int64_t total_ = 0;
};

// The pace of one attempt's reports and the speed they carry, the same for
// every way bytes arrive (a whole file, a patch, a continuation chunk by
// chunk). The attempt adds what crossed the line to the run's meter
// (ProgressReports::Line), or to one of its own when the run has none; the
// speed is the meter's, so it counts every transfer of the run at once.
// Not thread-safe: one transfer reports from one thread.
class RateSampler {
 public:
  enum class FirstReport {
    afterInterval,  // the first report waits an interval like the others
    atOnce,         // the first report is due whenever it comes
  };
  struct Sample {
    double speed = 0;    // bytes per second over the meter's window, 0 while it warms up
    bool moved = false;  // bytes crossed the line since the report before
  };

  explicit RateSampler(const ProgressReports& reports,
                       FirstReport first = FirstReport::afterInterval)
      : clock_(reports.Clock),
        line_(reports.Line ? reports.Line : std::make_shared<LineMeter>(reports.Clock)) {
    line_->begin();
    if (first == FirstReport::afterInterval) last_ = timeOn(clock_);
  }

  // Called with the attempt's bytes so far (`lineBytes`, only what crossed
  // the line) after every read: adds the new ones to the meter, and gives
  // the sample when a report is due, none while the last one is younger
  // than kReportInterval.
  std::optional<Sample> sample(int64_t lineBytes) {
    line_->add(lineBytes - added_);
    added_ = std::max(added_, lineBytes);
    const auto now = timeOn(clock_);
    if (last_ && now - *last_ < kReportInterval) return std::nullopt;
    Sample s{line_->rate(), lineBytes != lastBytes_};
    last_ = now;
    lastBytes_ = lineBytes;
    return s;
  }

 private:
  const ReportClock clock_;
  const std::shared_ptr<LineMeter> line_;
  std::optional<std::chrono::steady_clock::time_point> last_;
  int64_t lastBytes_ = 0;
  int64_t added_ = 0;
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

// The reports of one whole transfer (a build, the new launcher): its bar
// goes one way only, and its speed is one line's across all its files.
inline ProgressReports oneTransfer(const ProgressReports& reports) {
  ProgressReports steady = reports;
  steady.Notify = SteadyBar::around(reports.Notify);
  if (!steady.Line) steady.Line = std::make_shared<LineMeter>(reports.Clock);
  return steady;
}

}  // namespace tarro
