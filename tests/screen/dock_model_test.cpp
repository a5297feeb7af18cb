// The dock's texts and figures and the buttons' looks, from state copies.
#include "screen/dock_model.h"

#include <gtest/gtest.h>

#include <ctime>

#include "screen/looks.h"
#include "screen/panel_model.h"
#include "screen/preview.h"
#include "support/ui_states.h"
#include "ui/strings.h"

namespace tarro {
namespace {

using test::phaseState;

// Turns uiState copies into the dock's texts, figures and colours and the buttons' looks, and
// compares them with literal results; nothing is drawn here. States come from previewState or
// phaseState, whose flags after the phase are busy, ready and running, and a test then overwrites
// the fields it is about. Larger tests are tables walked by one loop, with a trace naming the row
// that failed. No test leaves state behind for another, so they can run in any order. The helper
// below fixes the day, so callers give only the hour and minute.
TimePoint localMoment(int hour, int minute) { return test::localMoment(2026, 3, 1, hour, minute); }

TEST(DockProgressTest, PreviewSampleShowsTransferSpeedAndTimeLeft) {
  uiState s = previewState();
  DockProgress d = dockProgress(s);
  EXPECT_EQ(d.label, translate("sk", TextKey::downloading) + " 1.3.4");
  EXPECT_EQ(d.percent, "62 %");
  EXPECT_EQ(d.left, "412.0 / 664.0 MB \u00B7 18.4 MB/s");
  // 252 MB at 18.4 MB/s is 13.7 s, truncated.
  EXPECT_EQ(d.right, remainingText("sk", "0:13"));
  EXPECT_TRUE(d.determinate);
  // The fraction keeps its full precision, about 0.6205, while the percent text above shows whole
  // numbers only.
  EXPECT_NEAR(d.fraction, 412.0 / 664.0, 1e-12);
}

// Sizes are decimal: 1000000 of 4000000 bytes reads "1.0 / 4.0 MB" and "25 %". When more arrives
// than was announced, 5000000 of 4000000, the left text keeps the real sizes while the percent
// stops at 100 and the time at 0:00. A total of 4000000000000 switches both sizes to GB with two
// decimals, and at 1 byte a second its time left is capped at 99:59:59.
TEST(DockProgressTest, FiguresFollowTheReport) {
  struct Case {
    const char* name;
    Progress report;
    Phase phase;
    const char* percent;
    const char* left;
    const char* right;
    // False when the total is zero or negative: there is nothing to divide by, so the percent and
    // the time left are empty and a sentence replaces the sizes.
    bool determinate;
  } cases[] = {
      {"checking without sizes",
       {Phase::checking, 0, 0, 0},
       Phase::checking,
       "",
       "Contacting the update server…",
       "",
       false},
      {"no speed yet",
       {Phase::downloading, 1000000, 4000000, 0},
       Phase::downloading,
       "25 %",
       "1.0 / 4.0 MB",
       "",
       true},
      {"verifying never shows a speed",
       {Phase::verifying, 1000000, 4000000, 5e6},
       Phase::verifying,
       "25 %",
       "1.0 / 4.0 MB",
       "",
       true},
      {"done beyond total",
       {Phase::downloading, 5000000, 4000000, 1e6},
       Phase::downloading,
       "100 %",
       "5.0 / 4.0 MB \u00B7 1.0 MB/s",
       "0:00 left",
       true},
      {"a crawl stays readable",
       {Phase::downloading, 0, 4000000000000, 1},
       Phase::downloading,
       "0 %",
       "0.00 / 4000.00 GB \u00B7 0.0 MB/s",
       "99:59:59 left",
       true},
      {"a negative total counts as none",
       {Phase::downloading, 5, -1, 1e6},
       Phase::downloading,
       "",
       "Feel free to leave the launcher in the background; progress also shows on the taskbar.",
       "",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uiState s = phaseState(c.phase, true, false);
    // This replaces the whole progress, phase included, so a row's report must carry the same
    // phase as its phase column.
    s.progress = c.report;
    DockProgress d = dockProgress(s);
    EXPECT_EQ(d.percent, c.percent);
    EXPECT_EQ(d.left, c.left);
    EXPECT_EQ(d.right, c.right);
    EXPECT_EQ(d.determinate, c.determinate);
    // The row with 5000000 of 4000000 would give 1.25 without a cap.
    EXPECT_LE(d.fraction, 1);
  }
}

TEST(DockProgressTest, AnimationOffsetsWrapAndSurviveAnEmptyTrack) {
  // The offset grows by 180 units a second and wraps at the track's width plus 120. At 1.25 s it
  // is 225; at 3 s it is 540, past 400 + 120 = 520, so it starts again at 20.
  EXPECT_DOUBLE_EQ(shimmerOffset(1.25, 400), 225);
  EXPECT_DOUBLE_EQ(shimmerOffset(3, 400), 540 - 520);
  // The comet runs at 260 units a second with the same extra 120: 325 at 1.25 s, and 780 - 708 =
  // 72 at 3 s.
  EXPECT_DOUBLE_EQ(cometOffset(1.25, 588), 325);
  EXPECT_DOUBLE_EQ(cometOffset(3, 588), 780 - 708);
  // A width of -120 makes the wrap length zero, and a floating-point remainder by zero is not a
  // number; -500 makes it negative. Both must give 0.
  EXPECT_DOUBLE_EQ(cometOffset(1, -120), 0);
  EXPECT_DOUBLE_EQ(cometOffset(1, -500), 0);
}

TEST(DockSummaryTest, ContentsTitlesAndDetails) {
  uiState failedGeneric = phaseState(Phase::error, false, false);
  // Ready is set here, yet the fallback phase still shows as a failure, and the reason picks both
  // title and detail.
  uiState failedDisk = phaseState(Phase::fallback, false, true, false, Reason::disk);
  uiState running = phaseState(Phase::running, false, true, true);
  uiState runningSince = running;
  // The five extra seconds put the elapsed time inside the thirteenth minute, so "12 min" holds
  // while the test takes less than 55 seconds to reach this row.
  runningSince.runningSince = now() - std::chrono::minutes(12) - std::chrono::seconds(5);
  uiState ready = phaseState(Phase::ready, false, true);
  // The phase says ready but the flag does not: the dock goes idle with a failure title, while the
  // colour still follows the phase and stays green.
  uiState notReady = phaseState(Phase::ready, false, false);
  struct Case {
    const char* name;
    uiState s;
    DockContent content;
    rgb colour;
    std::string title;
    std::string detail;
  } cases[] = {
      {"failure without a reason", failedGeneric, DockContent::failure, coral,
       "Something unexpected went wrong", failedGeneric.hint()},
      {"a full disk", failedDisk, DockContent::failure, coral,
       "There is not enough free disk space", "Free up some disk space and try again."},
      {"running without a start time", running, DockContent::running, gold, "Game is running",
       running.hint()},
      {"running", runningSince, DockContent::running, gold, "Game is running",
       cardMeta(runningSince).left + " \u00B7 12 min"},
      {"ready", ready, DockContent::ready, green, "Everything is ready", "Launcher 1.0.10"},
      {"not ready", notReady, DockContent::idle, green, "Could not finish the update",
       notReady.hint()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DockSummary d = dockSummary(c.s, "1.0.10");
    EXPECT_EQ(d.content, c.content);
    EXPECT_EQ(d.colour, c.colour);
    EXPECT_EQ(d.title, c.title);
    EXPECT_EQ(d.detail, c.detail);
  }
}

TEST(DockSummaryTest, FactsLineLeavesOutWhatIsUnknown) {
  uiState s = phaseState(Phase::ready, false, true);
  // With no game version and no check time, their separators must go too.
  EXPECT_EQ(factsLine(s, "1.0.10"), "Launcher 1.0.10");
  s.version = "2.4.1";
  s.checkedAt = localMoment(9, 41);
  EXPECT_EQ(factsLine(s, "1.0.10"), "Game 2.4.1 \u00B7 Launcher 1.0.10 \u00B7 Checked 09:41");
}

// A version from the release server is shown up to 64 code points, cut on a
// code point: in the facts line and beside the download's label.
TEST(DockSummaryTest, LongVersionsAreCutToSixtyFourCodePoints) {
  // Ends up as 64 code points in 96 bytes. A cut at 64 bytes would keep 21 pairs and then split a
  // two-byte character, so counting bytes fails this test.
  std::string sixtyFour;
  for (int i = 0; i < 32; ++i)
    sixtyFour +=
        "\u0416"
        "9";  // two-byte and one-byte code points
  struct Case {
    const char* name;
    std::string version, shown;
  } cases[] = {
      {"short", "2.4.1", "2.4.1"},
      {"exactly 64", sixtyFour, sixtyFour},
      {"one more", sixtyFour + "\u0416", sixtyFour},
      {"far longer", sixtyFour + std::string(100000, '7'), sixtyFour},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shownVersion(c.version), c.shown);
    uiState s = phaseState(Phase::ready, false, true);
    s.version = c.version;
    // An empty version drops the whole "Game" part, so the expected text below would not apply.
    if (!c.version.empty()) {
      EXPECT_EQ(factsLine(s, "1.0.10"), "Game " + c.shown + " \u00B7 Launcher 1.0.10");
    }
    uiState busy = phaseState(Phase::downloading, true, false);
    busy.target = c.version;
    // An empty target must not leave a trailing blank after the label.
    EXPECT_EQ(dockProgress(busy).label,
              translate("en", TextKey::downloading) + (c.shown.empty() ? "" : " " + c.shown));
  }
}

TEST(DockTest, ContentEndsShortOfTheButtonsBesideIt) {
  // Every text measures 60, so a button with a caption is 60 + 62 = 122 wide, whatever its words.
  auto width = [](std::string_view, const ts&) { return 60.0; };
  struct Case {
    const char* name;
    uiState s;
    double right;
  } cases[] = {
      {"busy checking", phaseState(Phase::checking, true, false), 692},
      {"downloading: the pause button beside it", phaseState(Phase::downloading, true, false),
       712 - 122 - 20},
      {"paused: the resume button beside it", phaseState(Phase::paused, false, true),
       712 - 122 - 20},
      {"running", phaseState(Phase::running, false, true, true), 692},
      {"idle", phaseState(Phase::ready, false, true), 620},
      {"failure layout", phaseState(Phase::offline, false, true), 712 - 122 - 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Content stops 20 short of its neighbour. That is the play button at 712 while checking or
    // running (692), the square check button at 640 when idle (620), and the captioned button
    // starting at 712 - 122 = 590 otherwise (570).
    EXPECT_DOUBLE_EQ(dockContentRight(placeControls(width, c.s), c.s), c.right);
  }
}

TEST(LooksTest, PhaseColours) {
  struct Case {
    Phase phase;
    rgb colour;
  } cases[] = {{Phase::checking, checkingBlue},
               {Phase::verifying, verifyingViolet},
               {Phase::running, gold},
               {Phase::ready, green},
               {Phase::error, coral},
               {Phase::fallback, coral},
               {Phase::offline, coral},
               {Phase::downloading, cyan},
               {Phase::self, cyan}};
  for (const auto& c : cases) {
    SCOPED_TRACE(phaseName(c.phase));
    EXPECT_EQ(phaseColour(c.phase), c.colour);
  }
}

TEST(LooksTest, PlayButtonLookFromTheState) {
  uiState checking = phaseState(Phase::checking, true, false);
  uiState verifying = phaseState(Phase::verifying, true, true);
  uiState running = phaseState(Phase::running, false, true, true);
  struct Case {
    const char* name;
    uiState s;
    bool enabled;
    PlayLook look;
    // This and the colours after it matter only for disabled looks; rows for an enabled button
    // leave them at their defaults.
    DisabledPlay::Marker marker;
    rgb markerColour, fill, text;
  } cases[] = {
      {"ready", phaseState(Phase::ready, false, true), true, PlayLook::solid},
      {"offline play", phaseState(Phase::offline, false, true), true, PlayLook::outline},
      {"fallback play", phaseState(Phase::fallback, false, true), true, PlayLook::outline},
      {"checking", checking, false, PlayLook::disabled, DisabledPlay::spinner, checkingBlue, dusk,
       steel},
      {"verifying", verifying, false, PlayLook::disabled, DisabledPlay::spinner, verifyingViolet,
       dusk, steel},
      {"downloading", phaseState(Phase::downloading, true, false), false, PlayLook::disabled,
       DisabledPlay::spinner, cyan, dusk, steel},
      {"running", running, false, PlayLook::disabled, DisabledPlay::dot, gold, runningFill, gold},
      {"waiting",
       phaseState(Phase::error, false, false),
       false,
       PlayLook::disabled,
       DisabledPlay::none,
       {},
       dusk,
       steel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Being enabled is not enough for the solid look: offline and fallback play get the outline.
    EXPECT_EQ(playLook(controlsOf(c.s), c.enabled), c.look);
    if (c.look != PlayLook::disabled) continue;
    DisabledPlay d = disabledPlay(c.s);
    EXPECT_EQ(d.marker, c.marker);
    // Without a marker its colour is never compared.
    if (c.marker != DisabledPlay::none) {
      EXPECT_EQ(d.markerColour, c.markerColour);
    }
    EXPECT_EQ(d.fill, c.fill);
    EXPECT_EQ(d.text, c.text);
  }
}

TEST(LooksTest, PressedWinsOverHoveredAndTintsTruncate) {
  // The flags are enabled, hovered and pressed, in that order. A pressed button is also hovered,
  // so pressed has to be tested first.
  EXPECT_EQ(solidPlayFill({true, false, false}), cyan);
  // Channels are compared exactly, so rounding a tint instead of truncating it can fail by one.
  EXPECT_EQ(solidPlayFill({true, true, false}), (rgb{107, 214, 254}));
  EXPECT_EQ(solidPlayFill({true, true, true}), (rgb{70, 185, 227}));
  EXPECT_EQ(checkFill({true, true, true}), pressedFill);
  EXPECT_EQ(checkFill({true, true, false}), hoveredFill);
  EXPECT_EQ(checkFill({}), dusk);
  // The first argument is the open menu, the second the hover; open wins when both are set.
  EXPECT_EQ(languageOutline(true, true), cyan);
  EXPECT_EQ(languageOutline(false, true), hoverEdge);
  EXPECT_EQ(languageOutline(false, false), edge);
  EXPECT_EQ(linkColour(sky, true), (rgb{177, 228, 253}));
  EXPECT_EQ(linkColour(sky, false), sky);
}

}  // namespace
}  // namespace tarro
