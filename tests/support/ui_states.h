#pragma once
// A UI state in a phase with its three flags, as the screen tests need many.
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

#include "support/names.h"
#include "ui/ui_state.h"

namespace tarro::test {

inline uiState phaseState(Phase phase, bool busy, bool ready, bool running = false,
                          std::optional<Reason> reason = std::nullopt,
                          std::string language = "en") {
  uiState s;
  s.progress.Phase = phase;
  s.busy = busy;
  s.ready = ready;
  s.running = running;
  s.reason = reason;
  s.language = std::move(language);
  return s;
}

// The process-wide state as a fresh start has it, in `language`. The window
// shares it with the runs' threads, so it outlives every test that uses it.
inline void resetSharedState(std::string language = "") {
  std::lock_guard lock(uiMutex);
  sharedState = uiState{};
  sharedState.language = std::move(language);
}

// A calendar date and clock time as the C library breaks a moment down.
inline std::tm brokenDown(int year, int month, int day, int hour, int minute, int second = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return tm;
}

// A moment given as local clock time, the way the dock shows it.
inline TimePoint localMoment(int year, int month, int day, int hour, int minute) {
  std::tm tm = brokenDown(year, month, day, hour, minute);
  tm.tm_isdst = -1;  // whatever the zone's rule says for that day
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

}  // namespace tarro::test
