/*
 * Splits system clock times into local or UTC calendar fields, leaving the caller's result
 * unchanged on failure.
 */
#include "base/calendar.h"

namespace tarro {

namespace {

bool brokenDown(std::chrono::system_clock::time_point t, std::tm& out, bool local) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
#ifdef _WIN32
  // The Windows calls take the result first and return 0 on success, while the POSIX ones return
  // null on failure.
  bool ok = (local ? localtime_s(&tm, &seconds) : gmtime_s(&tm, &seconds)) == 0;
#else
  bool ok = (local ? localtime_r(&seconds, &tm) : gmtime_r(&seconds, &tm)) != nullptr;
#endif
  if (ok) out = tm;
  return ok;
}

}  // namespace

bool localTime(std::chrono::system_clock::time_point t, std::tm& out) {
  return brokenDown(t, out, true);
}

bool utcTime(std::chrono::system_clock::time_point t, std::tm& out) {
  return brokenDown(t, out, false);
}

}  // namespace tarro
