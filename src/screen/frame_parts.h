#pragma once
// The frame as parts that change on their own: the panels and where each can
// draw, and what of a frame's content differs from the content of the frame
// composed before it. The live window keeps its composed frame and composes
// again only the boxes named here; a full composition of the same state
// gives the same pixels, because every panel that can draw inside a box is
// drawn again there, clipped to it. Pure.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "screen/layout.h"
#include "screen/screen_input.h"
#include "ui/ui_state.h"

namespace tarro {

// The panels in drawing order (later ones lie above earlier ones).
enum FramePanel : int { pillPanel, heroPanel, newsPanel, dockPanel, footerPanel, menuPanel };
inline constexpr int framePanelCount = 6;

inline constexpr DesignBox wholeDesign{0, 0, designWidth, designHeight};

// Everything a panel can draw lies inside its box: its shapes with their
// glows and anti-aliased edges, and its texts with their glyphs' overhang.
// The menu's box is empty while the menu is closed.
DesignBox panelBox(FramePanel panel, const ControlRects& rects, bool menuOpen);

bool overlaps(const DesignBox& a, const DesignBox& b);
// The smallest box holding both; an empty box adds nothing.
DesignBox unite(const DesignBox& a, const DesignBox& b);

// What one frame shows, split by the parts that change on their own.
struct FrameContent {
  // Everything outside the dock's own figures: phase, flags, language,
  // versions, reason, news, whether the menu is open. A change recomposes all.
  std::string frame;
  // The busy dock's status line and percentage, and its transfer and time
  // line; the bar itself moves with the clock on every busy frame.
  std::string dockHeading;
  std::string dockLines;
  // The busy dock's bar: how full it is, and the animation's frame that
  // moves its shimmer or comet (composed again when a tick moves the
  // animation on, never for a paint or a hover).
  std::string dockBar;
  bool dockAnimated = false;
  int64_t animationTick = 0;
  // The idle dock's summary (the running game's minutes, the facts line).
  std::string dockSummary;
  std::string hoverLink;
  int menuIndex = -1;
};

FrameContent frameContent(const uiState& s, const ScreenInput& input,
                          std::string_view launcherVersion);
// FrameContent::frame alone.
std::string frameKey(const uiState& s, const ScreenInput& input);

// The boxes whose pixels may differ between a frame with content `before`
// and one with `after` (both placed by `rects`); boxes that overlap are
// merged into one. Empty when nothing can differ; the whole design when the
// frame's own content changed.
std::vector<DesignBox> changedBoxes(const FrameContent& before, const FrameContent& after,
                                    const ControlRects& rects, bool menuOpen);

}  // namespace tarro
