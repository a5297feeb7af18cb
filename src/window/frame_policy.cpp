#include "window/frame_policy.h"

#include <algorithm>

#include "ui/controls.h"

namespace tarro {

namespace {

// The phases an update run ends in: a download that ends in one of them
// flashes a window the player looks away from.
bool endsUpdateRun(Phase p) { return p == Phase::ready || phaseFailed(p); }

// The phases that end a smoke run: a settled outcome. Offline is none, by
// design: the run under test must reach its server. A paused download is
// settled: it waits for the player.
bool endsSmokeRun(Phase p) {
  return p == Phase::ready || p == Phase::error || p == Phase::fallback || p == Phase::paused;
}

}  // namespace

TaskbarTarget taskbarTarget(const uiState& s) {
  switch (controlsOf(s).taskbar) {
    case TaskbarShows::error:
      return {taskbarError, 1, 1};
    case TaskbarShows::progress:
      if (s.progress.Total <= 0) return {taskbarIndeterminate, 0, 0};
      return {taskbarNormal, static_cast<uint64_t>(s.progress.Done < 0 ? 0 : s.progress.Done),
              static_cast<uint64_t>(s.progress.Total)};
    case TaskbarShows::paused:
      // A paused bar needs a value to show: a download paused before any
      // byte was counted shows an empty one.
      return {taskbarPaused, static_cast<uint64_t>(std::max<int64_t>(s.progress.Done, 0)),
              static_cast<uint64_t>(std::max<int64_t>(s.progress.Total, 1))};
    case TaskbarShows::nothing:
      break;
  }
  return {};
}

TickPlan planTick(const uiState& s, TickMemory& m, const WindowFacts& facts, TimePoint at) {
  ScreenInput input;
  input.clock.wall = at;
  return planTick(frameModel(s, input), m, facts);
}

TickPlan planTick(const FrameModel& frame, TickMemory& m, const WindowFacts& facts) {
  const uiState& s = frame.state;
  TickPlan plan;
  // The first tick always counts as a change: nothing was shown before it.
  const FrameChanges changes = frameChanges(m.lastFrame ? &*m.lastFrame : nullptr, frame.parts);
  plan.changed = changes.shown();
  plan.setTitle = changes.windowTitle;
  if (plan.setTitle) plan.title = frame.parts.windowTitle;
  m.lastFrame = frame.parts;
  // A minimised window is never repainted, not even while busy.
  if (!facts.iconic && (plan.changed || s.busy)) {
    plan.invalidateWindow = true;
    plan.invalidatePlay = s.busy;
  }

  const Phase p = s.phase();
  plan.taskbar = taskbarTarget(s);
  if (p == Phase::downloading) m.downloadSeen = true;

  if (p != m.lastPhase) {
    if (m.downloadSeen && !s.busy && endsUpdateRun(p)) {
      plan.flash = true;
      m.downloadSeen = false;
    }
    if (p == Phase::running && m.launchRequested) {
      m.launchRequested = false;
      // A game found running by a check was not started from here: leave the window alone.
      if (facts.visible && !facts.iconic) {
        plan.move = WindowMove::minimize;
        m.minimizedForGame = true;
      }
    } else if (m.lastPhase == Phase::running && m.minimizedForGame) {
      m.minimizedForGame = false;
      // Restored only if still minimised: the player may have brought it back already.
      if (facts.iconic) plan.move = WindowMove::restoreQuietly;
    }
    // The play command passes through verifying before the game reports running.
    if (p != Phase::running && p != Phase::verifying) m.launchRequested = false;
    m.lastPhase = p;
  }

  m.tickCount += 1;
  plan.pollRunningGame = facts.haveUpdater && s.running && m.tickCount % 30 == 0;

  if (facts.smokeRun && !m.smokeEnded && !s.busy && endsSmokeRun(p)) {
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
