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
  s.phase = "downloading";
  s.busy = true;
  s.language = "en";
  s.version = "1.0";
  s.target = "1.1";
  s.checkedAt = at - 30s;
  s.progress = {"downloading", 100 << 20, 400 << 20, 5 << 20};
  return s;
}

ScreenInput ticked(int64_t tick) {
  ScreenInput input;
  input.clock.tick = tick;
  input.clock.animation = 2.0;
  input.clock.wall = at;
  return input;
}

// Every change of what a frame shows lands in the part that draws it, and
// nothing else moves: a part that missed one would leave its pixels stale.
TEST(FrameChangesOf, EachChangeLandsInItsOwnPart) {
  struct Case {
    const char* name;
    std::function<void(uiState&, ScreenInput&)> change;
    FrameChanges expected;
  };
  const Case cases[] = {
      {"nothing", [](uiState&, ScreenInput&) {}, {}},
      {"the speed alone",
       [](uiState& s, ScreenInput&) { s.progress.Speed = 1 << 20; },
       {.dockLines = true}},
      {"a report",
       [](uiState& s, ScreenInput&) { s.progress.Done = 200 << 20; },
       {.dockHeading = true, .dockLines = true, .dockBar = true, .windowTitle = true}},
      {"a tick", [](uiState&, ScreenInput& in) { in.clock.tick = 2; }, {.animationTick = true}},
      {"the clock alone", [](uiState&, ScreenInput& in) { in.clock.wall = at + 50s; }, {}},
      {"a hovered link",
       [](uiState&, ScreenInput& in) { in.hoverLink = "web"; },
       {.hoverLink = true}},
      {"the menu opens",
       [](uiState&, ScreenInput& in) {
         in.menuOpen = true;
         in.menuIndex = 0;
       },
       {.screen = true, .menuIndex = true}},
      {"a row moved to while closed", [](uiState&, ScreenInput& in) { in.menuIndex = 2; }, {}},
      {"news", [](uiState& s, ScreenInput&) { s.news = defaultNews(); }, {.screen = true}},
      {"the news version", [](uiState& s, ScreenInput&) { s.newsVersion = "2"; }, {.screen = true}},
      {"closing", [](uiState& s, ScreenInput&) { s.closing = true; }, {.screen = true}},
      {"a check time", [](uiState& s, ScreenInput&) { s.checkedAt = at; }, {.screen = true}},
  };
  const uiState base = downloading();
  const FrameModel before = frameModel(base, ticked(1), "1.0.10");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uiState s = base;
    ScreenInput input = ticked(1);
    c.change(s, input);
    const FrameModel after = frameModel(s, input, "1.0.10");
    EXPECT_EQ(frameChanges(&before.parts, after.parts), c.expected);
  }
}

// The running game's minutes change the idle dock once a minute, and a
// clock that runs on within the minute changes nothing: idle frames are
// not composed again.
TEST(FrameChangesOf, PlayMinutesOnceAMinute) {
  uiState s;
  s.phase = "running";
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

  // The screen part changed: the whole frame, whatever else changed with it.
  uiState german = frame.state;
  german.language = "de";
  EXPECT_EQ(changedBoxes(&frame.parts, frameModel(german, ticked(2), "1.0.10").parts, rects),
            std::vector<DesignBox>{wholeDesign});
}

}  // namespace
}  // namespace tarro
