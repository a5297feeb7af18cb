#include "screen/frame_parts.h"

#include <gtest/gtest.h>

#include <functional>

#include "screen/dock_model.h"

namespace tarro {
namespace {

using namespace std::chrono_literals;

const TimePoint at = TimePoint{} + 1'700'000'000s;

uiState downloading() {
  uiState s;
  s.busy = true;
  s.language = "en";
  s.version = "1.0";
  s.target = "1.1";
  s.checkedAt = at - 30s;
  s.progress = {Phase::downloading, 100 << 20, 400 << 20, 5 << 20};
  return s;
}

ScreenInput ticked(int64_t tick) {
  ScreenInput input;
  input.clock.tick = tick;
  input.clock.animation = 2.0;
  input.clock.wall = at;
  return input;
}

uiState readyToPlay() {
  uiState s;
  s.progress.Phase = Phase::ready;
  s.ready = true;
  s.language = "en";
  s.version = "1.0";
  s.checkedAt = at - 30s;
  return s;
}

uiState failedCheck() {
  uiState s = readyToPlay();
  s.progress.Phase = Phase::error;
  s.reason = Reason::net;
  return s;
}

// The frame with the build's figures fixed, whatever the process's settings.
FrameModel model(const uiState& s, const ScreenInput& input) {
  return frameModel(s, input, "1.0.10", "www.tarromerund.invalid");
}

// Every change of what a frame shows lands in the part that draws it, and
// nothing else moves: a part that missed one would leave its pixels stale,
// and one that moved on a change nobody draws would compose for nothing.
TEST(FrameChangesOf, EachChangeLandsInItsOwnPart) {
  struct Case {
    const char* name;
    uiState (*base)();
    std::function<void(uiState&, ScreenInput&)> change;
    FrameChanges expected;
  };
  const Case cases[] = {
      {"nothing", downloading, [](uiState&, ScreenInput&) {}, {}},
      {"the speed alone",
       downloading,
       [](uiState& s, ScreenInput&) { s.progress.Speed = 1 << 20; },
       {.dockLines = true}},
      {"a report",
       downloading,
       [](uiState& s, ScreenInput&) { s.progress.Done = 200 << 20; },
       {.dockHeading = true, .dockLines = true, .dockBar = true, .windowTitle = true}},
      {"verifying after the download",
       downloading,
       [](uiState& s, ScreenInput&) { s.progress.Phase = Phase::verifying; },
       // The play button's spinner takes the phase's colour.
       {.screen = true,
        .dockHeading = true,
        .dockLines = true,
        .dockBar = true,
        .windowTitle = true}},
      {"a tick",
       downloading,
       [](uiState&, ScreenInput& in) { in.clock.tick = 2; },
       {.animation = true}},
      {"the animation clock alone",
       downloading,
       [](uiState&, ScreenInput& in) { in.clock.animation = 3.0; },
       {.animation = true}},
      {"an idle tick", readyToPlay, [](uiState&, ScreenInput& in) { in.clock.tick = 2; }, {}},
      {"the clock alone",
       downloading,
       [](uiState&, ScreenInput& in) { in.clock.wall = at + 50s; },
       {}},
      {"a hovered badge",
       downloading,
       [](uiState&, ScreenInput& in) { in.hoverLink = "ios"; },
       {.heroHover = true}},
      {"the hovered web link",
       downloading,
       [](uiState&, ScreenInput& in) { in.hoverLink = "web"; },
       {.footerHover = true}},
      {"the log link hovered after a failure",
       failedCheck,
       [](uiState&, ScreenInput& in) { in.hoverLink = "logs"; },
       {.dockHover = true}},
      {"the log link's place hovered while busy: no link there",
       downloading,
       [](uiState&, ScreenInput& in) { in.hoverLink = "logs"; },
       {}},
      {"the menu opens",
       downloading,
       [](uiState&, ScreenInput& in) {
         in.menuOpen = true;
         in.menuIndex = 0;
       },
       {.screen = true, .menuRow = true}},
      {"a row moved to while closed",
       downloading,
       [](uiState&, ScreenInput& in) { in.menuIndex = 2; },
       {}},
      {"news", downloading, [](uiState& s, ScreenInput&) { s.news = nullptr; }, {.screen = true}},
      {"the news version",
       downloading,
       [](uiState& s, ScreenInput&) { s.newsVersion = "2"; },
       {.screen = true}},
      {"a language",
       readyToPlay,
       [](uiState& s, ScreenInput&) { s.language = "de"; },
       {.screen = true, .dockSummary = true}},
      {"closing while ready: play is off",
       readyToPlay,
       [](uiState& s, ScreenInput&) { s.closing = true; },
       {.screen = true}},
      {"closing while downloading: the pause button goes",
       downloading,
       [](uiState& s, ScreenInput&) { s.closing = true; },
       {.screen = true}},
      {"a check time in the facts line",
       readyToPlay,
       [](uiState& s, ScreenInput&) { s.checkedAt = at - 2h; },
       {.dockSummary = true}},
      {"the check time cleared: no pill, no time",
       readyToPlay,
       [](uiState& s, ScreenInput&) { s.checkedAt = {}; },
       {.screen = true, .dockSummary = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uiState base = c.base();
    base.news = defaultNews();
    const FrameModel before = model(base, ticked(1));
    uiState s = base;
    ScreenInput input = ticked(1);
    c.change(s, input);
    EXPECT_EQ(frameChanges(&before.parts, model(s, input).parts), c.expected);
  }
}

// The running game's minutes change the idle dock once a minute, and a
// clock that runs on within the minute changes nothing: idle frames are
// not composed again.
TEST(FrameChangesOf, PlayMinutesOnceAMinute) {
  uiState s;
  s.progress.Phase = Phase::running;
  s.ready = s.running = true;
  s.language = "en";
  s.runningSince = at - 10s;
  ScreenInput input;
  auto frameAt = [&](TimePoint wall) {
    input.clock.wall = wall;
    return frameModel(s, input, "1.0.10").parts;
  };
  const FrameModel::Parts first = frameAt(at);
  const FrameModel::Parts sameMinute = frameAt(at + 45s);
  const FrameModel::Parts nextMinute = frameAt(at + 55s);
  EXPECT_FALSE(frameChanges(&first, sameMinute).shown());
  const FrameChanges minute = frameChanges(&sameMinute, nextMinute);
  EXPECT_EQ(minute, FrameChanges{.dockSummary = true});
  EXPECT_TRUE(minute.shown());
}

// What the tick and the composition read from the detector.
TEST(FrameChangesOf, ShownAndBoxesFollowTheParts) {
  const FrameModel frame = frameModel(downloading(), ticked(1), "1.0.10");
  const ControlRects rects = placeControls(
      [](std::string_view text, const ts&) { return 8.0 * double(text.size()); }, frame.state);
  // Nothing before: everything is new, and the frame is composed whole.
  EXPECT_TRUE(frameChanges(nullptr, frame.parts).shown());
  EXPECT_EQ(changedBoxes(nullptr, frame.parts, rects), std::vector<DesignBox>{wholeDesign});
  EXPECT_TRUE(changedBoxes(&frame.parts, frame.parts, rects).empty());

  // A tick moves the bar: one box, inside the dock, that is not shown state.
  const FrameModel next = frameModel(frame.state, ticked(2), "1.0.10");
  EXPECT_FALSE(frameChanges(&frame.parts, next.parts).shown());
  const std::vector<DesignBox> bar = changedBoxes(&frame.parts, next.parts, rects);
  ASSERT_EQ(bar.size(), 1u);
  EXPECT_GE(bar[0].y0, dockBox.y0);
  EXPECT_LE(bar[0].y1, dockBox.y1);

  // A hovered link composes the panel that draws it, and only that one.
  ScreenInput hovered = ticked(1);
  hovered.hoverLink = "android";
  EXPECT_EQ(changedBoxes(&frame.parts, frameModel(frame.state, hovered, "1.0.10").parts, rects),
            std::vector<DesignBox>{panelBox(heroPanel, rects, false)});

  // The screen part changed: the whole frame, whatever else changed with it.
  uiState german = frame.state;
  german.language = "de";
  EXPECT_EQ(changedBoxes(&frame.parts, frameModel(german, ticked(2), "1.0.10").parts, rects),
            std::vector<DesignBox>{wholeDesign});
}

}  // namespace
}  // namespace tarro
