#pragma once
// What the composition reads besides the state copy: what the pointer and
// the language menu show (written by the window's input handling) and the
// addresses this build links to.
#include <cstdint>
#include <optional>
#include <string>

#include "base/build_settings.h"
#include "ui/ui_state.h"

namespace tarro {

// When a frame is: the frame timer's tick that last moved the animation,
// the animation clock (nowSeconds) that tick read, and the wall clock (now)
// of the latest tick. Moving pieces and times on screen draw from these, so
// the bar moves only when a tick moves it, every composition of one frame
// (whole or in pieces) draws alike, and what a frame's content says (the
// minutes of play) is what it draws. Unset (single pictures): read when
// drawn; the preview pins them.
struct FrameClock {
  int64_t tick = 0;
  std::optional<double> animation;
  std::optional<TimePoint> wall;
};

struct ScreenInput {
  std::string hoverLink;  // id of the link area under the cursor, "" for none
  bool menuOpen = false;
  int menuIndex = -1;  // highlighted menu row, -1 for none
  FrameClock clock;
};

// The animation clock and the wall clock a frame draws at.
inline double animationSeconds(const ScreenInput& input) {
  return input.clock.animation ? *input.clock.animation : nowSeconds();
}
inline TimePoint wallClock(const ScreenInput& input) {
  return input.clock.wall ? *input.clock.wall : now();
}

// The build's settings as the screen shows them (launcher version, web site
// host, store pages). Set once by the mode before the first frame.
void setScreenSettings(const BuildSettings& settings);
const BuildSettings& screenSettings();

}  // namespace tarro
