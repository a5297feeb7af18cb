#pragma once
// launcher.log in the install root: one line per final failure of an update
// run or a game launch and per build installed, "<local time, RFC 3339>
// <text>", then what support asks about, each part after " | ": the
// launcher's version, the game versions from and to, the request that
// failed (host and path, never its query) and how far its file had come.
// Kept small by one rotation to launcher.log.previous.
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

// The versions every later line names: the running launcher's (the window
// sets it at its start) and the game's that a run goes from (installed, ""
// for none) and to (the release's, "" before its manifest came).
void setLogLauncher(std::string version);
void setLogGames(std::string from, std::string to);

// One build installed: the bytes that crossed the line, those taken from
// the build before (files copied whole, chunks a patch read) and the time.
struct InstallRecord {
  int64_t fetched = 0;
  int64_t copied = 0;
  int64_t patched = 0;
  double seconds = 0;
};
void logInstalledIn(const std::string& root, const InstallRecord& record);

// What the dock's "Open error log" link shows: the log, whatever lines it
// holds (successes only included), or else the install root.
struct LogToShow {
  std::string path;
  bool file = false;  // the log itself, selected in its folder
};
LogToShow logToShow(const std::string& root);

// "2026-03-01T14:07:09+01:00", or "...Z" where the local zone is UTC.
std::string rfc3339(TimePoint t);

namespace detail {

// The stamp for a broken-down local time that is `offsetSeconds` ahead of UTC.
std::string rfc3339(const std::tm& local, long offsetSeconds);

}  // namespace detail

}  // namespace tarro
