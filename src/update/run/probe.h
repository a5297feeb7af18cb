#pragma once
// The headless self-test a downloaded game build must pass before it may
// become the active build.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "update/install/installer.h"

namespace tarro {

inline constexpr std::chrono::seconds probeTimeLimit{90};

// Runs the game at `entryPath` once, hidden, with
// "--headless -- --verify-encrypted-runtime" in its own folder and
// KV_DISABLE_UPDATES=1, and judges its combined output. No error when the
// build passed; otherwise "game runtime validation failed" and nothing more.
// Fits the Updater's Probe field as it stands.
Error probeGame(const std::string& entryPath);

// The same with another time limit (tests use a short one), ending early
// when `cancel` is cancelled: the game and everything it started are ended
// and the context's error is returned, as the run it belongs to was
// stopped, not the build found wanting. Where the system does not let the
// game and what it starts be held as one, `log` is told: they may then
// outlive the probe and the launcher.
Error probeGameWithin(const std::string& entryPath, Context::Clock::duration limit,
                      const Context& cancel = Context(),
                      const std::function<void(const Error&)>& log = {});

// What one probe run found, for the person who owns the game (the
// publisher's game check). It travels beside the error and never inside
// it: the failure classifier and the players' log read only the error.
struct ProbeDetails {
  enum class Verdict {
    passed,
    notStarted,   // the executable is missing, or could not be started or waited for
    timedOut,     // still running at the time limit: ended
    exitStatus,   // ended with a status other than 0
    noMarker,     // status 0, but no WINDOWS_ENCRYPTED_RUNTIME_OK in its output
    errorMarker,  // the marker, but also "ERROR:" somewhere in its output
  };
  Verdict verdict = Verdict::notStarted;
  Error startError;               // why not (notStarted)
  std::optional<int> exitStatus;  // none when it never started or was ended
  std::chrono::milliseconds elapsed{0};
  std::chrono::milliseconds limit{0};
  // The last lines of its combined output, as the bytes it wrote (line
  // ends removed, each cut to a readable length), oldest first.
  std::vector<std::string> lastLines;
};

struct ProbeOutcome {
  Error error;  // exactly what probeGameWithin returns
  ProbeDetails details;
};

// probeGameWithin, with what the run found. The same run, environment,
// time limit and judgement: this is the function probeGameWithin calls.
ProbeOutcome probeGameDetailed(const std::string& entryPath, Context::Clock::duration limit,
                               const Context& cancel = Context(),
                               const std::function<void(const Error&)>& log = {});

// `probe` for one update run: the standard probe (probeGame) is bound to the
// run's context so that closing the launcher ends it, and to the run's log;
// any other probe is returned as it is.
ProbeFunc probeWithContext(ProbeFunc probe, const Context& ctx,
                           std::function<void(const Error&)> log = {});

}  // namespace tarro
