#include "ui/error_log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/calendar.h"
#include "platform/file_replace.h"
#include "platform/fs.h"
#include "ui/reason.h"

namespace tarro {

namespace {

// Both broken-down times as numbers, so they can be compared.
int64_t secondsOf(const std::tm& tm) {
  return daysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) * 86400 + tm.tm_hour * 3600 +
         tm.tm_min * 60 + tm.tm_sec;
}

// At most logTextLimit bytes of the text, never half a UTF-8 sequence.
std::string capped(std::string text) {
  if (text.size() <= logTextLimit) return text;
  size_t end = logTextLimit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text + "\xE2\x80\xA6";
}

}  // namespace

namespace detail {

std::string rfc3339(const std::tm& local, long offsetSeconds) {
  char stamp[40];
  int n = std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string out(stamp, n > 0 ? static_cast<size_t>(n) : 0);
  long minutes = (offsetSeconds >= 0 ? offsetSeconds + 30 : offsetSeconds - 30) / 60;
  if (minutes == 0) return out + "Z";
  char zone[16];
  long a = std::labs(minutes);
  n = std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", minutes < 0 ? '-' : '+', a / 60, a % 60);
  return out + std::string(zone, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace detail

std::string rfc3339(TimePoint t) {
  std::tm local{}, utc{};
  if (!localTime(t, local) || !utcTime(t, utc)) {
    local = {};
    utc = {};
  }
  return detail::rfc3339(local, static_cast<long>(secondsOf(local) - secondsOf(utc)));
}

namespace {

struct LogFacts {
  std::mutex mutex;
  std::string launcher, from, to;
};

LogFacts& facts() {
  static LogFacts f;
  return f;
}

std::string versionsPart() {
  LogFacts& f = facts();
  std::lock_guard lock(f.mutex);
  std::string part;
  if (!f.launcher.empty()) part += " | launcher " + f.launcher;
  if (!f.from.empty() || !f.to.empty()) {
    part += " | game " + (f.from.empty() ? std::string("none") : f.from) + " -> " +
            (f.to.empty() ? std::string("?") : f.to);
  }
  return part;
}

std::string requestPart(const Error& error) {
  std::string part;
  if (const std::string* note = error.logNote()) part += " | " + *note;
  const Error::Request* at = error.request();
  if (!at) return part;
  if (!at->host.empty()) part += " | request " + at->host + at->path;
  if (at->done >= 0) {
    part += " | " + std::to_string(at->done) + " of " +
            (at->total >= 0 ? std::to_string(at->total) : std::string("?")) + " bytes";
  }
  return part;
}

// Appends one line, rotating first when the log has grown past the limit.
void appendLine(const std::string& root, std::string text) {
  // Lines come at once from the update run, the play task and a download's
  // fetching threads (a host set aside): one writer at a time, so the log
  // is rotated once and no line lands in the generation being set aside.
  static std::mutex writing;
  std::lock_guard lock(writing);
  const std::string path = joinPath(root, logFileName);
  // Checked before writing, so the log may pass the limit by its last line;
  // one older generation is all that is kept.
  if (auto info = lookupPath(path);
      info && info->kind == FileKind::regular && info->size > logRotateBytes) {
    (void)replaceFile(path, joinPath(root, previousLogFileName));
  }
  auto file = File::openAppend(path);
  if (!file) return;
  // One event, one line, whatever the message carries.
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  (void)file->writeAll(rfc3339(now()) + " " + text + "\n");
  (void)file->close();
}

}  // namespace

LogToShow logToShow(const std::string& root) {
  const std::string log = joinPath(root, logFileName);
  auto info = lookupPath(log);
  if (info && info->kind == FileKind::regular) return {log, true};
  return {root, false};
}

void setLogLauncher(std::string version) {
  LogFacts& f = facts();
  std::lock_guard lock(f.mutex);
  f.launcher = std::move(version);
}

void setLogGames(std::string from, std::string to) {
  LogFacts& f = facts();
  std::lock_guard lock(f.mutex);
  f.from = std::move(from);
  f.to = std::move(to);
}

void logErrorIn(const std::string& root, const Error& error) {
  if (!error || root.empty()) return;
  // A server's error text (or a manifest quoted in one) could make a single
  // line larger than the rotation limit; the facts after it are short.
  appendLine(root, capped(errorText(error)) + versionsPart() + requestPart(error));
}

void logInstalledIn(const std::string& root, const InstallRecord& record) {
  if (root.empty()) return;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", record.seconds);
  appendLine(root, "installed" + versionsPart() + " | fetched " + std::to_string(record.fetched) +
                       " bytes, copied " + std::to_string(record.copied) + " bytes, patched " +
                       std::to_string(record.patched) + " bytes | " + seconds);
}

}  // namespace tarro
