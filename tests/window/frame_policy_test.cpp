#include "window/frame_policy.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarro {
namespace {

using namespace std::chrono_literals;

const TimePoint at = TimePoint{} + 1'700'000'000s;

uiState state(Phase phase, bool busy, bool ready = false, bool running = false) {
  uiState s;
  s.progress.Phase = phase;
  s.busy = busy;
  s.ready = ready;
  s.running = running;
  s.language = "en";
  return s;
}

TEST(TaskbarTargetOf, FollowsErrorThenBusyWithBytesThenBusy) {
  struct Case {
    uiState s;
    int state;
    uint64_t done, total;
  };
  uiState bytes = state(Phase::downloading, true);
  bytes.progress = {Phase::downloading, 30, 90, 0};
  uiState errorWithBytes = state(Phase::error, false);
  errorWithBytes.progress = {Phase::error, 30, 90, 0};
  uiState paused = state(Phase::paused, false, true);
  paused.progress = {Phase::paused, 30, 90, 0};
  const Case cases[] = {
      {paused, taskbarPaused, 30, 90},
      {state(Phase::paused, false), taskbarPaused, 0, 1},
      {errorWithBytes, taskbarError, 1, 1},
      {bytes, taskbarNormal, 30, 90},
      {state(Phase::checking, true), taskbarIndeterminate, 0, 0},
      {state(Phase::ready, false, true), taskbarNoProgress, 0, 0},
      {state(Phase::offline, false, true), taskbarNoProgress, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(phaseName(c.s.phase()));
    TaskbarTarget t = taskbarTarget(c.s);
    EXPECT_EQ(t.state, c.state);
    EXPECT_EQ(t.done, c.done);
    EXPECT_EQ(t.total, c.total);
  }
}

TEST(PlanTick, RedrawsOnChangeAlwaysWhileBusyNeverWhenMinimised) {
  TickMemory m;
  WindowFacts shown{.visible = true};
  uiState idle = state(Phase::ready, false, true);

  TickPlan first = planTick(idle, m, shown, at);
  EXPECT_TRUE(first.changed);
  EXPECT_TRUE(first.setTitle);
  EXPECT_EQ(first.title, "Tarro Merund");
  EXPECT_TRUE(first.invalidateWindow);

  TickPlan again = planTick(idle, m, shown, at);
  EXPECT_FALSE(again.changed);
  EXPECT_FALSE(again.invalidateWindow);

  // News that arrive while nothing runs are shown at once.
  idle.news = defaultNews();
  TickPlan news = planTick(idle, m, shown, at);
  EXPECT_TRUE(news.changed);
  EXPECT_FALSE(news.setTitle);
  EXPECT_TRUE(news.invalidateWindow);

  uiState busy = state(Phase::downloading, true);
  busy.progress = {Phase::downloading, 1, 4, 0};
  planTick(busy, m, shown, at);
  TickPlan stillBusy = planTick(busy, m, shown, at);
  EXPECT_FALSE(stillBusy.changed);
  EXPECT_TRUE(stillBusy.invalidateWindow);
  EXPECT_TRUE(stillBusy.invalidatePlay);

  busy.progress.Done = 2;
  TickPlan minimised = planTick(busy, m, {.iconic = true, .visible = true}, at);
  EXPECT_TRUE(minimised.changed);
  EXPECT_TRUE(minimised.setTitle);  // "50 % · Tarro Merund": the taskbar shows it
  EXPECT_FALSE(minimised.invalidateWindow);
  EXPECT_EQ(minimised.taskbar.state, taskbarNormal);
}

struct Step {
  Phase phase;
  bool busy;
  bool flash;
};

TEST(PlanTick, FlashesOnceWhenARunThatDownloadedEnds) {
  const std::vector<std::vector<Step>> scenarios = {
      {{Phase::checking, true, false},
       {Phase::downloading, true, false},
       {Phase::verifying, true, false},
       {Phase::ready, false, true},
       {Phase::checking, true, false},
       {Phase::ready, false, false}},  // a check that downloaded nothing
      {{Phase::downloading, true, false}, {Phase::offline, false, true}},
      {{Phase::downloading, true, false}, {Phase::fallback, false, true}},
      {{Phase::downloading, true, false}, {Phase::error, false, true}},
      {{Phase::checking, true, false}, {Phase::error, false, false}},
      // Ready published while still busy does not end the run yet.
      {{Phase::downloading, true, false},
       {Phase::ready, true, false},
       {Phase::ready, false, false}},
  };
  for (size_t i = 0; i < scenarios.size(); ++i) {
    SCOPED_TRACE(i);
    TickMemory m;
    for (const Step& step : scenarios[i]) {
      SCOPED_TRACE(phaseName(step.phase));
      EXPECT_EQ(planTick(state(step.phase, step.busy), m, {.visible = true}, at).flash, step.flash);
    }
  }
}

TEST(PlanTick, MinimisesForAGameStartedHereAndRestoresQuietly) {
  TickMemory m;
  const WindowFacts shown{.visible = true};
  const WindowFacts minimised{.iconic = true, .visible = true};
  planTick(state(Phase::ready, false, true), m, shown, at);

  m.launchRequested = true;
  EXPECT_EQ(planTick(state(Phase::verifying, true, true), m, shown, at).move, WindowMove::none);
  EXPECT_EQ(planTick(state(Phase::running, false, true, true), m, shown, at).move,
            WindowMove::minimize);
  EXPECT_FALSE(m.launchRequested);
  EXPECT_EQ(planTick(state(Phase::running, false, true, true), m, minimised, at).move,
            WindowMove::none);
  EXPECT_EQ(planTick(state(Phase::ready, false, true), m, minimised, at).move,
            WindowMove::restoreQuietly);

  // Found running by a check: the window stays as it is, and is not restored later.
  EXPECT_EQ(planTick(state(Phase::running, false, true, true), m, shown, at).move,
            WindowMove::none);
  EXPECT_EQ(planTick(state(Phase::ready, false, true), m, minimised, at).move, WindowMove::none);

  // The player brought the window back during the game: nothing to restore.
  m.launchRequested = true;
  planTick(state(Phase::verifying, true, true), m, shown, at);
  planTick(state(Phase::running, false, true, true), m, shown, at);
  EXPECT_EQ(planTick(state(Phase::ready, false, true), m, shown, at).move, WindowMove::none);
  EXPECT_FALSE(m.minimizedForGame);

  // A play that fails before the game runs forgets the request.
  m.launchRequested = true;
  planTick(state(Phase::verifying, true, true), m, shown, at);
  planTick(state(Phase::error, false), m, shown, at);
  EXPECT_FALSE(m.launchRequested);
}

TEST(PlanTick, PollsAnUnwatchedGameAboutOnceASecond) {
  TickMemory m;
  uiState running = state(Phase::running, false, true, true);
  std::vector<int64_t> polled;
  for (int i = 0; i < 90; ++i) {
    if (planTick(running, m, {.visible = true, .haveUpdater = true}, at).pollRunningGame) {
      polled.push_back(m.tickCount);
    }
  }
  EXPECT_EQ(polled, (std::vector<int64_t>{30, 60, 90}));
  for (int i = 0; i < 30; ++i) {
    EXPECT_FALSE(planTick(running, m, {.visible = true}, at).pollRunningGame);  // no Updater
  }
}

TEST(PlanTick, SmokeRunEndsOnceOnASettledOutcomeButNotOffline) {
  struct Case {
    uiState s;
    bool smoke;
    bool ends;
  };
  const Case cases[] = {
      {state(Phase::ready, false, true), true, true},
      {state(Phase::error, false), true, true},
      {state(Phase::fallback, false, true), true, true},
      {state(Phase::offline, false, true), true, false},
      {state(Phase::ready, true, true), true, false},
      {state(Phase::checking, true), true, false},
      {state(Phase::ready, false, true), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(phaseName(c.s.phase())) + (c.s.busy ? " busy" : "") +
                 (c.smoke ? " smoke" : ""));
    TickMemory m;
    EXPECT_EQ(planTick(c.s, m, {.smokeRun = c.smoke}, at).endSmokeRun, c.ends);
    EXPECT_FALSE(planTick(c.s, m, {.smokeRun = c.smoke}, at).endSmokeRun);
  }
}

TEST(PointerLookup, OnlyWhenSomethingMovedOrAfterQuietTicks) {
  // One row per tick: the timer message's pointer position, whether a mouse,
  // activation or paint message came since the last tick, and whether the
  // tick looks the pointer up.
  struct Tick {
    uint32_t position;
    bool nudge;
    bool looks;
  };
  const Tick ticks[] = {
      {7, false, true},                      // the first tick
      {7, false, false}, {7, false, false},  // nothing moved
      {9, false, true},                      // the pointer moved
      {9, true, true},                       // a message said so
      {9, false, false}, {9, false, false}, {9, false, false}, {9, false, false}, {9, false, false},
      {9, false, false}, {9, false, false}, {9, false, true},  // the eighth quiet tick
      {9, false, false},
  };
  PointerWatch watch;
  int n = 0;
  for (const Tick& t : ticks) {
    SCOPED_TRACE(n++);
    if (t.nudge) watch.nudged = true;
    EXPECT_EQ(pointerLookupDue(watch, t.position), t.looks);
  }
}

TEST(SmokeRunActive, NeedsTheInsecureBuildAndExactlyOne) {
  EXPECT_TRUE(smokeRunActive(true, "1"));
  EXPECT_FALSE(smokeRunActive(false, "1"));
  EXPECT_FALSE(smokeRunActive(true, ""));
  EXPECT_FALSE(smokeRunActive(true, "true"));
  EXPECT_FALSE(smokeRunActive(true, "1 "));
}

}  // namespace
}  // namespace tarro
