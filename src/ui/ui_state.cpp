#include "ui/ui_state.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "base/calendar.h"
#include "ui/controls.h"
#include "ui/strings.h"

namespace tarro {

uiState sharedState;
std::mutex uiMutex;

namespace {

[[gnu::format(gnu_printf, 1, 2)]] std::string format(const char* fmt, ...) {
  char buf[256];
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  if (n < 0) return {};
  return std::string(buf, std::min(static_cast<size_t>(n), sizeof buf - 1));
}

}  // namespace

double uiState::fraction() const {
  if (progress.Total > 0) {
    double f = static_cast<double>(progress.Done) / static_cast<double>(progress.Total);
    return std::clamp(f, 0.0, 1.0);
  }
  return busy || !ready ? 0.0 : 1.0;
}

TextKey titleKey(Phase phase) {
  switch (phase) {
    case Phase::checking:
      return TextKey::checking;
    case Phase::downloading:
      return TextKey::downloading;
    case Phase::verifying:
      return TextKey::verifying;
    case Phase::self:
      return TextKey::self;
    case Phase::running:
      return TextKey::running;
    case Phase::ready:
      return TextKey::ready;
    case Phase::error:
      return TextKey::error;
    case Phase::offline:
      return TextKey::offline;
    case Phase::fallback:
      return TextKey::fallback;
    case Phase::paused:
      return TextKey::paused;
  }
  return TextKey::checking;
}

TextKey hintKey(Phase phase) {
  switch (phase) {
    case Phase::checking:
      return TextKey::hintChecking;
    case Phase::downloading:
      return TextKey::hintDownloading;
    case Phase::verifying:
      return TextKey::hintVerifying;
    case Phase::self:
      return TextKey::hintSelf;
    case Phase::running:
      return TextKey::hintRunning;
    case Phase::ready:
      return TextKey::hintReady;
    case Phase::error:
      return TextKey::hintError;
    case Phase::offline:
      return TextKey::hintOffline;
    case Phase::fallback:
      return TextKey::hintFallback;
    case Phase::paused:
      return TextKey::hintPaused;
  }
  return TextKey::hintChecking;
}

bool uiState::canPlay() const { return controlsOf(*this).playEnabled(); }

bool uiState::canRetry() const {
  const ControlRow row = controlsOf(*this);
  return row.checkShown() && startsRun(row.checkCommand);
}

std::string uiState::hint() const {
  const bool failure = controlsOf(*this).dock == DockContent::failure;
  if (failure) return translate(language, hintKey(shownReason()));
  // A paused update the build needs says so: it is why Play is off.
  if (phase() == Phase::paused && !canPlay())
    return translate(language, TextKey::hintPausedRequired);
  return translate(language, hintKey(phase()));
}

std::vector<std::string> uiState::newsItems() const {
  std::vector<std::string> titles;
  if (!news) return titles;
  const std::vector<NewsItem>* list = validLanguage(language) ? &(*news)[language] : nullptr;
  if (!list || list->empty()) list = &(*news)[sourceLanguage().code];
  for (const NewsItem& item : *list) {
    if (titles.size() == shownNewsItems) break;
    if (!item.Title.empty()) titles.push_back(item.Title);
  }
  return titles;
}

uiState snapshot() {
  std::lock_guard lock(uiMutex);
  return sharedState;
}

void uiState::apply(const Progress& report) {
  Progress p = report;
  // A new run's speed is its own: a retry must not start from the speed
  // of the line before the cut, nor work time left out of it.
  if (p.Phase == Phase::checking) smoothedSpeed = 0;
  if (p.Phase == Phase::downloading) {
    if (p.Speed > 0) {
      smoothedSpeed = smoothedSpeed > 0 ? 0.8 * smoothedSpeed + 0.2 * p.Speed : p.Speed;
    }
    p.Speed = smoothedSpeed;
  }
  progress = p;
  if (p.Phase == Phase::running) {
    running = true;
    busy = false;
    reason.reset();
    runningSince = now();
  }
}

void uiState::settleIdle() {
  if (pausedDownload) {
    progress = *pausedDownload;
    progress.Phase = Phase::paused;
    progress.Speed = 0;
  } else {
    progress.Phase = Phase::ready;
  }
}

void applyProgress(const Progress& report) {
  std::lock_guard lock(uiMutex);
  sharedState.apply(report);
}

std::string playCaption(const uiState& s) {
  std::string caption = translate(s.language, controlsOf(s).playCaption);
  // "PLAY %s": the version Play starts, since it is not the one paused.
  if (size_t at = caption.find("%s"); at != std::string::npos) caption.replace(at, 2, s.version);
  return caption;
}

std::string windowTitle(const uiState& s) {
  if (s.busy && s.progress.Total > 0 && s.phase() == Phase::downloading) {
    return format("%.0f %% · Tarro Merund", 100 * s.fraction());
  }
  return "Tarro Merund";
}

std::string formatTransfer(int64_t done, int64_t total) {
  if (total < 1000000000) {
    return format("%.1f / %.1f MB", static_cast<double>(done) / 1e6,
                  static_cast<double>(total) / 1e6);
  }
  return format("%.2f / %.2f GB", static_cast<double>(done) / 1e9,
                static_cast<double>(total) / 1e9);
}

std::string downloadLimitText(const uiState& s) {
  const std::string label = translate(s.language, TextKey::speedLimit) + ": ";
  if (s.downloadLimit <= 0) return label + translate(s.language, TextKey::noLimit);
  // MB as the dock counts them; a limit set by hand may have a fraction.
  const double mb = static_cast<double>(s.downloadLimit) / 1e6;
  return label + (mb == static_cast<double>(static_cast<int64_t>(mb)) ? format("%.0f MB/s", mb)
                                                                      : format("%.1f MB/s", mb));
}

std::string formatETA(int64_t seconds) {
  long long total = std::max<int64_t>(seconds, 0);
  long long h = total / 3600, m = total / 60 % 60, sec = total % 60;
  if (total < 3600) return format("%lld:%02lld", total / 60, sec);
  return format("%lld:%02lld:%02lld", h, m, sec);
}

CardMeta cardMeta(const uiState& s) { return cardMeta(s, now()); }

CardMeta cardMeta(const uiState& s, TimePoint at) {
  if (s.runningSince == TimePoint{}) return {};
  // A clock set back while the game runs must not show negative minutes.
  auto minutes = std::chrono::duration_cast<std::chrono::minutes>(at - s.runningSince).count();
  minutes = std::max<decltype(minutes)>(minutes, 0);
  return {translate(s.language, TextKey::started) + " " + clockText(s.runningSince),
          format("%lld %s", static_cast<long long>(minutes),
                 translate(s.language, TextKey::minutes).c_str())};
}

ServerStatus serverStatus(const uiState& s) {
  bool zeroCheck = s.checkedAt == TimePoint{};
  if (s.phase() == Phase::offline || (s.failed() && s.reason == Reason::net)) {
    return {translate(s.language, TextKey::serverOffline), 255, 138, 110, false};
  }
  if (s.busy && zeroCheck)
    return {translate(s.language, TextKey::serverConnecting), 154, 167, 182, false};
  if (zeroCheck) return {};
  return {translate(s.language, TextKey::serverOnline), 76, 217, 140, true};
}

TimePoint now() { return std::chrono::system_clock::now(); }

std::string clockText(TimePoint t) {
  std::tm tm{};
  if (!localTime(t, tm)) return "--:--";
  return format("%02d:%02d", tm.tm_hour, tm.tm_min);
}

double nowSeconds() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return static_cast<double>(ms) / 1000.0;
}

std::shared_ptr<const ReleaseNews> defaultNews() {
  static const std::shared_ptr<const ReleaseNews> news = [] {
    auto n = std::make_shared<ReleaseNews>();
    (*n)[sourceLanguage().code] = {
        {"The Advent calendar is open",
         "From 1 to 24 December a new door opens every day, and its reward is free on that day."},
        {"Winter rockets", "A new winter rocket type slows down every target it hits."},
        {"New Year fireworks",
         "Fireworks light up the sky over your sector to welcome the New Year."},
    };
    (*n)[sampleLanguage] = {
        {"Adventný kalendár je otvorený",
         "Od 1. do 24. decembra sa každý deň otvoria nové dvierka a ich odmena je v ten deň "
         "zadarmo."},
        {"Zimné rakety", "Nový typ zimnej rakety spomalí každý cieľ, ktorý zasiahne."},
        {"Novoročný ohňostroj",
         "Na privítanie Nového roka rozžiari ohňostroj oblohu nad tvojím sektorom."},
    };
    return std::shared_ptr<const ReleaseNews>(std::move(n));
  }();
  return news;
}

}  // namespace tarro
