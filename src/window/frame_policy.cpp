#include "window/frame_policy.h"

#include <cinttypes>
#include <cstdio>

namespace tarro {

namespace {

// The zero time of the format the signature was first defined in (year 1):
// an unset checkedAt prints as this, not as the Unix epoch.
constexpr int64_t unsetSeconds = -62135596800;

int64_t unixSeconds(TimePoint t) {
  if (t == TimePoint{}) return unsetSeconds;
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

const char* yesNo(bool b) { return b ? "true" : "false"; }

bool endsUpdateRun(std::string_view p) {
  return p == "ready" || p == "error" || p == "fallback" || p == "offline";
}

}  // namespace

std::string signature(const uiState& s, TimePoint at) {
  int64_t minutes = 0;
  if (s.running && s.runningSince != TimePoint{}) {
    minutes = std::chrono::duration_cast<std::chrono::minutes>(at - s.runningSince).count();
  }
  char numbers[128];
  std::snprintf(numbers, sizeof numbers, "%" PRId64 "|%" PRId64 "|", s.progress.Done,
                s.progress.Total);
  char times[64];
  std::snprintf(times, sizeof times, "|%" PRId64 "|%" PRId64, unixSeconds(s.checkedAt), minutes);
  std::string out = s.phase;
  out += '|';
  out += yesNo(s.busy);
  out += '|';
  out += yesNo(s.ready);
  out += '|';
  out += yesNo(s.running);
  out += '|' + s.language + '|' + s.version + '|' + s.target + '|';
  out += numbers;
  out += s.reason;
  out += times;
  return out;
}

std::string signature(const uiState& s) { return signature(s, now()); }

TaskbarTarget taskbarTarget(const uiState& s) {
  if (s.displayPhase() == "error") return {taskbarError, 1, 1};
  if (s.busy && s.progress.Total > 0) {
    return {taskbarNormal, static_cast<uint64_t>(s.progress.Done < 0 ? 0 : s.progress.Done),
            static_cast<uint64_t>(s.progress.Total)};
  }
  if (s.busy) return {taskbarIndeterminate, 0, 0};
  return {};
}

TickPlan planTick(const uiState& s, TickMemory& m, const WindowFacts& facts) {
  return planTick(s, m, facts, now());
}

TickPlan planTick(const uiState& s, TickMemory& m, const WindowFacts& facts, TimePoint at) {
  TickPlan plan;
  std::string sig = signature(s, at);
  // The first tick always counts as a change: no signature is empty.
  plan.changed = sig != m.lastSignature;
  if (plan.changed) {
    m.lastSignature = std::move(sig);
    std::string title = windowTitle(s);
    if (title != m.lastTitle) {
      m.lastTitle = title;
      plan.setTitle = true;
      plan.title = std::move(title);
    }
  }
  // A minimised window is never repainted, not even while busy.
  if (!facts.iconic && (plan.changed || s.busy)) {
    plan.invalidateWindow = true;
    plan.invalidatePlay = s.busy;
  }

  const std::string_view p = s.displayPhase();
  plan.taskbar = taskbarTarget(s);
  if (p == "downloading") m.downloadSeen = true;

  if (p != m.lastPhase) {
    if (m.downloadSeen && !s.busy && endsUpdateRun(p)) {
      plan.flash = true;
      m.downloadSeen = false;
    }
    if (p == "running" && m.launchRequested) {
      m.launchRequested = false;
      // A game found running by a check was not started from here: leave the window alone.
      if (facts.visible && !facts.iconic) {
        plan.move = WindowMove::minimize;
        m.minimizedForGame = true;
      }
    } else if (m.lastPhase == "running" && m.minimizedForGame) {
      m.minimizedForGame = false;
      // Restored only if still minimised: the player may have brought it back already.
      if (facts.iconic) plan.move = WindowMove::restoreQuietly;
    }
    // The play command passes through "verifying" before the game reports "running".
    if (p != "running" && p != "verifying") m.launchRequested = false;
    m.lastPhase = std::string(p);
  }

  m.tickCount += 1;
  plan.pollRunningGame = facts.haveUpdater && s.running && m.tickCount % 30 == 0;

  if (facts.smokeRun && !m.smokeEnded && !s.busy &&
      (p == "ready" || p == "error" || p == "fallback")) {
    // Once: ticks that arrive before the posted close is handled change nothing.
    m.smokeEnded = true;
    plan.endSmokeRun = true;
  }
  return plan;
}

bool pointerLookupDue(PointerWatch& w, uint32_t messagePosition) {
  const bool moved = messagePosition != w.lastMessagePosition;
  w.lastMessagePosition = messagePosition;
  w.quietTicks += 1;
  if (!w.nudged && !moved && w.quietTicks < pointerRecheckTicks) return false;
  w.nudged = false;
  w.quietTicks = 0;
  return true;
}

bool smokeRunActive(bool insecureAllowed, std::string_view smokeVariable) {
  return insecureAllowed && smokeVariable == "1";
}

}  // namespace tarro
