#pragma once
// launcher.log in the install root: one line per final failure of an update
// run or a game launch, "<local time, RFC 3339> <error text>". Kept small by
// one rotation to launcher.log.previous.
#include <cstdint>
#include <ctime>
#include <string>

#include "base/error.h"
#include "ui/ui_state.h"

namespace tarro {

inline constexpr const char* logFileName = "launcher.log";
inline constexpr const char* previousLogFileName = "launcher.log.previous";
// A log larger than this is moved aside before the next line is written.
inline constexpr int64_t logRotateBytes = 512000;
// Bytes of error text kept per line; longer texts end in an ellipsis.
inline constexpr size_t logTextLimit = 2000;

// Appends the error to the log in the install root. Does nothing without an
// error or without a root; a log that cannot be written is silently skipped, it must never
// become a failure of its own.
void logErrorIn(const std::string& root, const Error& error);

// "2026-03-01T14:07:09+01:00", or "...Z" where the local zone is UTC.
std::string rfc3339(TimePoint t);

namespace detail {

// The stamp for a broken-down local time that is `offsetSeconds` ahead of UTC.
std::string rfc3339(const std::tm& local, long offsetSeconds);

}  // namespace detail

}  // namespace tarro
