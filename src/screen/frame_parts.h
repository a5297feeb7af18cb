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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/dock_model.h"
#include "screen/layout.h"
#include "screen/panel_model.h"
#include "screen/panel_views.h"
#include "screen/screen_input.h"
#include "ui/ui_state.h"

namespace tarro {

// The panels in drawing order (later ones lie above earlier ones).
enum FramePanel : int { pillPanel, heroPanel, newsPanel, dockPanel, footerPanel, menuPanel };
inline constexpr int framePanelCount = 6;

inline constexpr DesignBox wholeDesign{0, 0, designWidth, designHeight};

bool overlaps(const DesignBox& a, const DesignBox& b);
// The smallest box holding both; an empty box adds nothing.
DesignBox unite(const DesignBox& a, const DesignBox& b);

// One frame: the state copy, what the pointer and the menu show, and the
// frame's clocks, taken once (frameModel), and what every panel and button
// shows, derived from them once. It is handed whole to the composition, the
// buttons and the frame timer, so that all of them show and compare the
// same frame.
struct FrameModel {
  uiState state;      // for the tick's decisions; nothing on screen reads it
  ScreenInput input;  // its clock's wall and animation times are set

  // What the frame shows, one view per panel and button (screen/panel_views.h).
  // Each panel draws from its own view alone, and every view compares all of
  // its fields, so a field added to one is compared wherever frames are.
  struct Parts {
    PillView pill;
    HeroView hero;
    NewsView news;
    DockView dock;
    FooterView footer;
    MenuView menu;
    ControlsView controls;
    AnimationView animation;
    std::string windowTitle;
    bool operator==(const Parts&) const = default;
  } parts;
};

// The frame of a state copy and the screen's input. Clocks the input leaves
// unset are read here, once, so every composition of the frame (whole or in
// pieces) and what its parts say agree.
FrameModel frameModel(const uiState& s, const ScreenInput& input, std::string_view launcherVersion,
                      std::string_view host);
// With the build's web site (screenSettings).
FrameModel frameModel(const uiState& s, const ScreenInput& input, std::string_view launcherVersion);
// With the build's launcher version and web site (screenSettings).
FrameModel frameModel(const uiState& s, const ScreenInput& input);

// The one change detector: which parts differ from the frame shown before
// (none: the first frame, where everything differs).
struct FrameChanges {
  // Anything but the pieces below: the pill, the hero's and the footer's
  // texts, the news, the dock's frame, the menu opening or its language,
  // the buttons. A change composes the whole frame.
  bool screen = false;
  bool dockHeading = false, dockLines = false, dockBar = false, dockSummary = false;
  bool animation = false;
  // A link drawn hovered or no longer, by the panel that draws it.
  bool heroHover = false, dockHover = false, footerHover = false;
  bool menuRow = false;
  bool windowTitle = false;
  // Something the state shows changed. The animation moving on, the
  // pointer and the menu row are the window's own doing.
  bool shown() const {
    return screen || dockHeading || dockLines || dockBar || dockSummary || windowTitle;
  }
  bool operator==(const FrameChanges&) const = default;
};
FrameChanges frameChanges(const FrameModel::Parts* before, const FrameModel::Parts& after);

// Where each panel lies in a frame: the geometry its drawing follows and its
// box is derived from, so the pixels a panel can change and the pieces the
// detector composes again come from one place.
struct PillGeometry {
  double right = 0;  // the capsule ends here and grows leftwards with its text
  double top = 30, bottom = 62;
};

struct DockGeometry {
  DesignBox box;  // the panel
  double radius = 0;
  Halo halo;  // under a play button that can start the game
  double contentRight = 0;
  // The progress view's rows: the status line with its percentage, the
  // bar's track, the transfer line with the time left.
  DockBand heading, bar, lines;
  // The rows as pieces composed on their own while busy, with room for
  // their glyphs and the bar's anti-aliased edge.
  DesignBox headingRows() const;
  DesignBox barRows() const;
  DesignBox lineRows() const;
  // All three.
  DesignBox busyRows() const;
};

struct FrameLayout {
  ControlRects controls;
  PillGeometry pill;
  DockGeometry dock;
  std::optional<MenuGeometry> menu;  // while the menu is open
  // Everything a panel can draw lies inside its box: its shapes with their
  // glows and anti-aliased edges, and its texts with their glyphs' overhang.
  // The menu's box is empty while the menu is closed.
  DesignBox box(FramePanel panel) const;
};

// The layout of a frame whose controls sit at `controls`; dockBesidePlay:
// the check button is hidden, and the dock's content reaches the play button.
FrameLayout frameLayout(const ControlRects& controls, bool menuOpen, bool dockBesidePlay);
FrameLayout frameLayout(const ControlRects& controls, const FrameModel::Parts& parts);

// A panel's box in the layout of `rects` (the dock's as while idle).
DesignBox panelBox(FramePanel panel, const ControlRects& rects, bool menuOpen);

// The boxes whose pixels may differ between the frame `before` and the
// frame `after` (both placed by `rects`, the menu as `after` has it); boxes that overlap are merged
// into one. Empty when nothing can differ; the whole design when the
// frame's screen part changed or nothing was shown before.
std::vector<DesignBox> changedBoxes(const FrameModel::Parts* before, const FrameModel::Parts& after,
                                    const ControlRects& rects);

}  // namespace tarro
