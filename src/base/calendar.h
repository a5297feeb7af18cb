#pragma once
// A moment as the calendar and the clock on the wall show it. The C library
// spells the thread-safe conversions differently on each system; they are
// spelled once, here.
#include <chrono>
#include <cstdint>
#include <ctime>

namespace tarro {

// The local (or UTC) broken-down time of `t`; false when the system cannot
// tell, with `out` then left as it was.
bool localTime(std::chrono::system_clock::time_point t, std::tm& out);
bool utcTime(std::chrono::system_clock::time_point t, std::tm& out);

// Days since 1970-01-01 of a proleptic Gregorian date, and back (Howard
// Hinnant's days_from_civil and civil_from_days): dates as numbers without
// timegm, which Windows lacks.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day);
void civilFromDays(int64_t days, int64_t& year, int64_t& month, int64_t& day);

}  // namespace tarro
