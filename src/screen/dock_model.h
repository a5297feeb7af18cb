#pragma once
// The status dock's figures and texts, derived from one state copy: where
// its content ends, what the progress view and the summary view say, and
// where the bar's animations stand at a moment. Pure.
#include <string>
#include <string_view>

#include "draw/color.h"
#include "screen/layout.h"
#include "ui/controls.h"
#include "ui/ui_state.h"

namespace tarro {

// The dock's panel along the bottom.
inline constexpr DesignBox dockBox{32, 466, 948, 570};
inline constexpr double dockRadius = 18;
// The cyan halo under a play button that can start the game.
Halo playHalo(const ControlRects& rects);

// Right end of the dock's content, 20 units short of the buttons beside it.
double dockContentRight(const ControlRects& rects, const uiState& s);
// besidePlay: the check button is hidden.
double dockContentRight(const ControlRects& rects, bool besidePlay);
// The same with the check button hidden: beside the play button.
double dockContentRightOfPlay(const ControlRects& rects);

// Where the progress view's rows lie, in logical y: the status line with
// its percentage, the bar's track, the transfer line with the time left.
// The frame's parts compose these rows again on their own.
struct DockBand {
  double top = 0, bottom = 0;
};
inline constexpr DockBand dockHeadingBand{478, 510};
inline constexpr DockBand dockBarBand{516, 524};
inline constexpr DockBand dockLinesBand{530, 548};
// The bar's track and the status and transfer lines start here.
inline constexpr double dockBarLeft = 52;

// The progress view while busy.
struct DockProgress {
  std::string label;    // status title, with the target version while downloading
  std::string percent;  // "42 %", empty without a byte count
  std::string left;     // transfer (and speed), or the hint
  std::string right;    // time left, empty without a download speed
  double fraction = 0;  // share of the track to fill; 0 for the comet
  bool determinate = false;
};
DockProgress dockProgress(const uiState& s);

// Left edge of the shimmer's moving piece on a filled bar of the given
// length (the piece spans m - 8 to m + 52), at animation time t.
double shimmerOffset(double t, double filled);
// Right end of the comet over a track of the given length (it spans m - 68
// to m + 52), at animation time t.
double cometOffset(double t, double track);

// The summary view when not busy: the state row's dock content (any but
// progress) gives its tile's icon and what it says.
struct DockSummary {
  DockContent content = DockContent::idle;
  rgb colour;  // tile and icon
  std::string title;
  std::string detail;  // a failure adds the log link after it
};
DockSummary dockSummary(const uiState& s, std::string_view launcherVersion, TimePoint at);
DockSummary dockSummary(const uiState& s, std::string_view launcherVersion);

// "Game 2.4.1 · Launcher 1.0.10 · Checked 09:41"; parts without a value left out.
std::string factsLine(const uiState& s, std::string_view launcherVersion);

}  // namespace tarro
