/*
 * Formats transfer counts as one line of text and keeps that line current on standard error. A
 * ticker thread redraws it every 250 ms until finish sets stop_ under the mutex, wakes the thread
 * and joins it, after which the calling thread erases the line. Without a terminal no thread is
 * started and finish does nothing.
 */
#include "app/terminal_progress.h"

#include <cstdio>

#include "platform/standard_streams.h"

namespace tarro {

namespace {

std::string format(const char* pattern, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

// Rounds to the nearest second before splitting, so 59.6 becomes "1:00" rather than "0:60", and
// 3725 becomes "1:02:05".
std::string clockText(double seconds) {
  auto s = static_cast<int64_t>(seconds + 0.5);
  char buffer[32];
  if (s >= 3600) {
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  } else {
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
  }
  return buffer;
}

}  // namespace

std::string byteText(double bytes) {
  if (bytes < 1024) return format("%.0f B", bytes);
  if (bytes < 1024.0 * 1024) return format("%.1f KiB", bytes / 1024);
  if (bytes < 1024.0 * 1024 * 1024) return format("%.1f MiB", bytes / (1024.0 * 1024));
  return format("%.2f GiB", bytes / (1024.0 * 1024 * 1024));
}

std::string progressText(const ProgressCounts& c, double seconds) {
  std::string line =
      byteText(static_cast<double>(c.bytesDone)) + " / " + byteText(static_cast<double>(c.bytes));
  // An empty total would divide by zero, so the percentage is left out.
  if (c.bytes > 0) {
    line += format("  %3.0f%%",
                   100.0 * static_cast<double>(c.bytesDone) / static_cast<double>(c.bytes));
  }
  line += "  " + std::to_string(c.filesDone) + "/" + std::to_string(c.files) + " files";
  // A rate from the first fraction of a second says nothing yet.
  if (seconds >= 0.5 && c.bytesDone > 0) {
    double rate = static_cast<double>(c.bytesDone) / seconds;
    line += "  " + byteText(rate) + "/s";
    // If more bytes were counted than the total, the time left would be negative, so it is
    // dropped.
    if (c.bytes >= c.bytesDone) {
      line += "  " + clockText(static_cast<double>(c.bytes - c.bytesDone) / rate) + " left";
    }
  }
  return line;
}

TerminalProgress::TerminalProgress(std::function<ProgressCounts()> read)
    : read_(std::move(read)),
      shown_(standardErrorIsTerminal()),
      start_(std::chrono::steady_clock::now()) {
  if (!shown_) return;
  ticker_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    // The wait releases the mutex while it sleeps and returns true once stop_ is set, which ends
    // the loop without waiting out the interval.
    while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stop_; })) {
      draw(false);
    }
  });
}

TerminalProgress::~TerminalProgress() { finish(); }

double TerminalProgress::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void TerminalProgress::draw(bool last) {
  std::string line = last ? "" : progressText(read_(), seconds());
  // Spaces over what is left of a longer line before; no escape sequences,
  // which an older Windows console would print as they are.
  std::string out = "\r" + line;
  // After a 40-character line, a 35-character one is followed by 5 spaces, then written again so
  // the cursor ends behind its text.
  if (line.size() < width_) out += std::string(width_ - line.size(), ' ') + "\r" + line;
  width_ = line.size();
  if (last) out += "\r";
  (void)writeStandardError(out);
}

void TerminalProgress::finish(const std::string& summary) {
  if (!shown_) return;
  {
    std::lock_guard lock(mutex_);
    // Makes a second call harmless, such as the destructor's after an explicit finish.
    if (stop_) return;
    stop_ = true;
  }
  wake_.notify_all();
  // The join must come before the last draw, because width_ is then used by one thread only and no
  // tick can bring the line back.
  if (ticker_.joinable()) ticker_.join();
  draw(true);
  if (!summary.empty()) (void)writeStandardError(summary + "\n");
}

}  // namespace tarro
