#pragma once
// A moment as the calendar and the clock on the wall show it. The C library
// spells the thread-safe conversions differently on each system; they are
// spelled once, here.
#include <chrono>
#include <ctime>

namespace tarro {

// The local (or UTC) broken-down time of `t`; false when the system cannot
// tell, with `out` then left as it was.
bool localTime(std::chrono::system_clock::time_point t, std::tm& out);
bool utcTime(std::chrono::system_clock::time_point t, std::tm& out);

}  // namespace tarro
