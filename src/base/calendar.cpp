#include "base/calendar.h"

namespace tarro {

bool localTime(std::chrono::system_clock::time_point t, std::tm& out) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
#ifdef _WIN32
  if (localtime_s(&tm, &seconds) != 0) return false;
#else
  if (!localtime_r(&seconds, &tm)) return false;
#endif
  out = tm;
  return true;
}

bool utcTime(std::chrono::system_clock::time_point t, std::tm& out) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
#ifdef _WIN32
  if (gmtime_s(&tm, &seconds) != 0) return false;
#else
  if (!gmtime_r(&seconds, &tm)) return false;
#endif
  out = tm;
  return true;
}

}  // namespace tarro
