#pragma once
// The frame as parts that change on their own: the panels and where each can
// draw, the one value a frame is drawn from, and which of its parts differ
// from the frame shown before it. The live window keeps its composed frame and composes
// again only the boxes named here; a full composition of the same state
// gives the same pixels, because every panel that can draw inside a box is
// drawn again there, clipped to it. Pure.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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

// One frame: the state copy every panel draws from, what the pointer and
// the menu show, and the frame's clocks, taken once (frameModel) and handed
// whole to the composition, the buttons and the frame timer, so that all of
// them show and compare the same frame.
struct FrameModel {
  uiState state;
  ScreenInput input;  // its clock's wall and animation times are set

  // What the frame shows, by the pieces of the screen that change on their
  // own. Two frames differ in a piece exactly when its part differs: every
  // part compares all of its fields, so a field added to one is compared
  // wherever frames are.
  struct Parts {
    // Everything outside the dock's own figures and the pointer: phase,
    // flags, language, versions, reason, news, whether the menu is open. A
    // change composes the whole frame. The buttons show nothing else.
    struct Screen {
      std::string phase;
      bool busy = false, ready = false, running = false, closing = false, menuOpen = false;
      std::string language, version, target, reason;
      TimePoint checkedAt{};
      std::shared_ptr<const ReleaseNews> news;
      std::string newsVersion;
      bool operator==(const Screen&) const = default;
    } screen;
    // The busy dock's status line and percentage; its transfer and time line.
    struct DockHeading {
      std::string label, percent;
      bool operator==(const DockHeading&) const = default;
    } dockHeading;
    struct DockLines {
      std::string left, right;
      bool operator==(const DockLines&) const = default;
    } dockLines;
    // The busy dock's bar: how full it is; empty while idle.
    struct DockBar {
      bool animated = false, determinate = false;
      double fraction = 0;
      bool operator==(const DockBar&) const = default;
    } dockBar;
    // The animation's frame that moves the busy bar's shimmer or comet and
    // the spinner: a busy tick moves it on, never a paint or a hover; 0
    // while idle.
    int64_t animationTick = 0;
    // The idle dock's summary (the running game's minutes, the facts line).
    struct DockSummary {
      int variant = -1;
      std::string title, detail;
      bool operator==(const DockSummary&) const = default;
    } dockSummary;
    std::string hoverLink;
    int menuIndex = -1;  // -1 while the menu is closed
    std::string windowTitle;
    bool operator==(const Parts&) const = default;
  } parts;
};

// The frame of a state copy and the screen's input. Clocks the input leaves
// unset are read here, once, so every composition of the frame (whole or in
// pieces) and what its parts say agree.
FrameModel frameModel(const uiState& s, const ScreenInput& input, std::string_view launcherVersion);
// With the build's launcher version (screenSettings).
FrameModel frameModel(const uiState& s, const ScreenInput& input);

// The one change detector: which parts differ from the frame shown before
// (none: the first frame, where everything differs).
struct FrameChanges {
  bool screen = false;
  bool dockHeading = false, dockLines = false, dockBar = false, dockSummary = false;
  bool animationTick = false;
  bool hoverLink = false, menuIndex = false;
  bool windowTitle = false;
  // Something the state shows changed. The animation moving on, the
  // pointer and the menu row are the window's own doing.
  bool shown() const {
    return screen || dockHeading || dockLines || dockBar || dockSummary || windowTitle;
  }
  bool operator==(const FrameChanges&) const = default;
};
FrameChanges frameChanges(const FrameModel::Parts* before, const FrameModel::Parts& after);

// The boxes whose pixels may differ between the frame `before` and the
// frame `after` (both placed by `rects`, the menu as `after` has it); boxes that overlap are merged
// into one. Empty when nothing can differ; the whole design when the
// frame's screen part changed or nothing was shown before.
std::vector<DesignBox> changedBoxes(const FrameModel::Parts* before, const FrameModel::Parts& after,
                                    const ControlRects& rects);

}  // namespace tarro
