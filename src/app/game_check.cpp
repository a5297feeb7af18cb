/*
 * Words the refusal for a game that failed its probe: the verdict comes first, then the measured
 * result, the command to repeat the run by hand, and the game's last output.
 */
#include "app/game_check.h"

#include <cstdio>

#include "base/text.h"

namespace tarro {

namespace {

std::string secondsText(std::chrono::milliseconds t) {
  char text[32];
  // The cast comes before the division, so 1500 ms gives "1.5 s" instead of losing its half
  // second.
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(t.count()) / 1000);
  return text;
}

std::string verdictText(const ProbeDetails& d) {
  using Verdict = ProbeDetails::Verdict;
  switch (d.verdict) {
    case Verdict::passed:
      return "it passed";
    case Verdict::notStarted:
      return "it could not be run (" + d.startError.message() + ")";
    case Verdict::timedOut:
      return "it was still running after " + secondsText(d.limit) + " and was ended";
    case Verdict::exitStatus:
      return "it exited with status " + std::to_string(d.exitStatus.value_or(-1));
    case Verdict::noMarker:
      return "it exited with status 0 without printing WINDOWS_ENCRYPTED_RUNTIME_OK";
    case Verdict::errorMarker:
      return "it printed \"ERROR:\"";
  }
  // A verdict without a case above gives empty text; leaving out a default lets a compiler warn
  // about it.
  return {};
}

}  // namespace

std::string gameCheckRefusal(const ProbeOutcome& outcome) {
  const ProbeDetails& d = outcome.details;
  // The status is optional, so its absence is put into words rather than shown as a number.
  std::string status =
      d.exitStatus ? "exit status " + std::to_string(*d.exitStatus) : std::string("no exit status");
  std::string out =
      "the game failed the headless check every launcher runs before it switches "
      "to a new build: " +
      verdictText(d) + "\n";
  out += "  probe: " + outcome.error.message() + "; " + status + "; " + secondsText(d.elapsed) +
         " of the " + secondsText(d.limit) + " limit\n";
  out +=
      "  run as: TarroMerund.exe --headless -- --verify-encrypted-runtime, in its folder, with "
      "KV_DISABLE_UPDATES=1; it passes when it prints WINDOWS_ENCRYPTED_RUNTIME_OK, prints no "
      "\"ERROR:\" and exits with status 0\n";
  if (d.lastLines.empty()) {
    out += "  it printed nothing";
  } else {
    out += "  its last lines:";
    // Each line brings its own leading newline, so the refusal ends without one and launcherMain
    // adds the last.
    for (const std::string& line : d.lastLines) out += "\n    | " + controlsEscaped(line);
  }
  return out;
}

}  // namespace tarro
