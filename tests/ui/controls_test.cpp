// The control table: which row a state copy is in, and what closing does.
#include "ui/controls.h"

#include <gtest/gtest.h>

#include "support/ui_states.h"
#include "ui/ui_state.h"

namespace tarro {
namespace {

using test::phaseState;

std::string traced(const uiState& s) {
  return std::string(phaseName(s.phase())) + (s.busy ? " busy" : "") + (s.ready ? " ready" : "") +
         (s.running ? " running" : "");
}

TEST(DockStateTest, ARunningGameThenARunThenAFailureThenTheBuild) {
  struct Case {
    uiState s;
    DockState want;
  };
  const Case cases[] = {
      {phaseState(Phase::running, false, true, true), DockState::running},
      // Only a run the launcher no longer publishes has both; the game wins.
      {phaseState(Phase::running, true, true, true), DockState::running},
      {phaseState(Phase::checking, true, false), DockState::installing},
      {phaseState(Phase::downloading, true, false), DockState::installing},
      {phaseState(Phase::checking, true, true), DockState::updating},
      {phaseState(Phase::verifying, true, true), DockState::updating},
      {phaseState(Phase::self, true, true), DockState::updating},
      // A failure published while the run still winds down is not over yet.
      {phaseState(Phase::error, true, false), DockState::installing},
      {phaseState(Phase::error, false, false), DockState::failedNoBuild},
      {phaseState(Phase::offline, false, true), DockState::failedWithBuild},
      {phaseState(Phase::fallback, false, true), DockState::failedWithBuild},
      {phaseState(Phase::ready, false, true), DockState::ready},
      {phaseState(Phase::ready, false, false), DockState::unavailable},
      {phaseState(Phase::paused, false, true), DockState::paused},
      {phaseState(Phase::paused, false, false), DockState::paused},
      // A resumed run is a run again.
      {phaseState(Phase::paused, true, true), DockState::updating},
      // Before the first check has said anything.
      {uiState{}, DockState::unavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(traced(c.s));
    EXPECT_EQ(dockState(c.s), c.want);
    EXPECT_EQ(controlsOf(c.s).state, c.want);
  }
}

TEST(ControlsTest, ClosingStartsNothingAndKeepsWhatTheButtonsSay) {
  for (const uiState& open :
       {phaseState(Phase::ready, false, true), phaseState(Phase::offline, false, true),
        phaseState(Phase::error, false, false), phaseState(Phase::downloading, true, true),
        phaseState(Phase::running, false, true, true)}) {
    SCOPED_TRACE(traced(open));
    uiState closing = open;
    closing.closing = true;
    const ControlRow before = controlsOf(open), after = controlsOf(closing);
    EXPECT_FALSE(after.playEnabled());
    EXPECT_FALSE(after.checkShown());
    EXPECT_FALSE(closing.canPlay());
    EXPECT_FALSE(closing.canRetry());
    EXPECT_EQ(after.playCaption, before.playCaption);
    EXPECT_EQ(after.dock, before.dock);
    EXPECT_EQ(after.taskbar, before.taskbar);
    // A disabled face keeps its marker: the spinner goes on while the run stops.
    if (!before.playEnabled()) {
      EXPECT_EQ(after.play, before.play);
    }
  }
}

// What a player may do around a paused download: the pause button only while
// bytes come, resume while paused, and Play beside a paused update only when
// the release does not require it and a verified build is there.
TEST(ControlsTest, PauseWhileDownloadingAndPlayBesideAPauseByTheReleasesRule) {
  auto paused = [](bool ready, bool required) {
    uiState s = phaseState(Phase::paused, false, ready);
    s.updateRequired = required;
    s.version = "1.4.0";
    return s;
  };
  struct Case {
    const char* name;
    uiState s;
    std::optional<Command> key;  // what P asks for
    bool play;
    std::string playCaption;
  } cases[] = {
      {"downloading", phaseState(Phase::downloading, true, true), cmdPause, false,
       "PREPARING LAUNCH"},
      {"installing", phaseState(Phase::downloading, true, false), cmdPause, false,
       "PREPARING YOUR GAME"},
      {"checking: nothing to pause", phaseState(Phase::checking, true, true), std::nullopt, false,
       "PREPARING LAUNCH"},
      {"verifying: nothing to pause", phaseState(Phase::verifying, true, false), std::nullopt,
       false, "PREPARING YOUR GAME"},
      {"paused, not required", paused(true, false), cmdResume, true, "PLAY 1.4.0"},
      {"paused, required", paused(true, true), cmdResume, false, "WAITING FOR UPDATE"},
      {"paused, nothing installed", paused(false, false), cmdResume, false, "WAITING FOR UPDATE"},
      {"ready", phaseState(Phase::ready, false, true), std::nullopt, true, "PLAY"},
      {"failed", phaseState(Phase::offline, false, true), std::nullopt, true, "PLAY OFFLINE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ControlRow row = controlsOf(c.s);
    EXPECT_EQ(pauseKeyCommand(row), c.key);
    EXPECT_EQ(row.playEnabled(), c.play);
    EXPECT_EQ(c.s.canPlay(), c.play);
    EXPECT_EQ(playCaption(c.s), c.playCaption);
    // Pausing starts no run; resuming does, as a check does.
    EXPECT_EQ(c.s.canRetry(), row.checkShown() && startsRun(row.checkCommand));
  }
  EXPECT_EQ(paused(true, true).hint(), "This update is needed to play. Resume it to continue.");
  EXPECT_EQ(paused(true, false).hint(), "Resume whenever you like: what is downloaded is kept.");
}

TEST(ControlsTest, EachButtonGivesItsCommand) {
  for (const ControlRow& row : controlTable) {
    SCOPED_TRACE(static_cast<int>(row.state));
    EXPECT_EQ(commandOf(Control::play, row), cmdPlay);
    EXPECT_EQ(commandOf(Control::check, row), row.checkCommand);
    EXPECT_EQ(commandOf(Control::language, row), cmdLanguage);
  }
}

}  // namespace
}  // namespace tarro
