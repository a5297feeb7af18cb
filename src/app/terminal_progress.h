#pragma once
// A progress line on standard error for the publisher's long modes, redrawn
// in place a few times a second (files, bytes, rate, time left), as copy and
// transfer tools show theirs. Only when standard error is a terminal: a
// script that reads the output sees nothing of it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tarro {

struct ProgressCounts {
  int64_t filesDone = 0;
  int64_t files = 0;
  int64_t bytesDone = 0;
  int64_t bytes = 0;
};

// "1.5 GiB", "12.0 MiB", "512 B".
std::string byteText(double bytes);
// One line: done of total, percent, files, rate and time left once known.
std::string progressText(const ProgressCounts& c, double seconds);

class TerminalProgress {
 public:
  // Reads the counts from `read` (any thread may be changing them).
  explicit TerminalProgress(std::function<ProgressCounts()> read);
  ~TerminalProgress();
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  // Removes the line; with a summary, writes it as the last line. Nothing
  // when standard error is not a terminal.
  void finish(const std::string& summary = "");
  double seconds() const;
  bool shown() const { return shown_; }

 private:
  void draw(bool last);
  std::function<ProgressCounts()> read_;
  bool shown_;
  std::chrono::steady_clock::time_point start_;
  size_t width_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread ticker_;
};

}  // namespace tarro
