#pragma once
// What the screen remembers between frames of the live window: the window
// and its three child controls, the composed frame, what the pointer and the
// menu show, and what the last frame recorded for input handling. The window
// layer owns the one instance (inside its WindowState, window/window_state.h)
// and passes it, or the piece a function needs, down; nothing here is global.
// Window thread only.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "draw/color.h"
#include "draw/dib.h"
#include "screen/frame_parts.h"
#include "screen/layout.h"
#include "screen/links.h"
#include "screen/screen_input.h"
#include "screen/text_trace.h"

// The system's window handle type (HWND is a pointer to this), declared here
// so the header needs no <windows.h>.
struct HWND__;

namespace tarro {

using WindowHandle = HWND__*;

// What composing one frame leaves behind: where the controls sit and the
// clickable areas as drawn (later entries lie above earlier ones). The input
// handling hit-tests the areas, so they always match the picture.
struct FrameRecord {
  ControlRects controls;
  std::vector<linkArea> links;
  // Each panel's areas as it last drew them, by FramePanel: a frame composed
  // again in pieces keeps those of the panels it did not draw again.
  std::array<std::vector<linkArea>, framePanelCount> panelLinks;
  // When set, every text a panel draws is appended here (layout checks).
  std::vector<DrawnText>* texts = nullptr;
};

// The busy dock's rows (status line, bar, transfer line) as they are before
// their content is drawn: the artwork and the dock's panel. A busy tick
// copies back the rows it changes and draws only their bar and texts over
// them, where composing those pieces would draw the artwork and the dock's
// panel again, and every row's content clipped to each piece.
struct UnderDockRows {
  std::optional<dib> pixels;
  rect at;  // where it lies in the frame
  // What it was taken from: a frame of this size on this artwork, the
  // controls where they were and the dock's panel as it was.
  int w = 0, h = 0;
  const void* art = nullptr;
  ControlRects controls;
  DockView::Frame dock;
  bool valid = false;
};

// What a back buffer was last composed from; a buffer of another size or
// on other artwork, or one never composed (valid false), is composed whole.
struct ComposedFrame {
  bool valid = false;
  int w = 0;
  int h = 0;
  const void* art = nullptr;  // the artwork buffer's pixels
  FrameModel frame;
  UnderDockRows underDockRows;
};

// The play button's busy spinner: its centre in logical units and colour.
struct SpinnerPlace {
  double cx = 0, cy = 0;
  rgb colour;
};

// Where and how a button is painted: its flags, its size and place in the
// client area, the client's size and the rectangle the frame placed it in.
struct ControlLook {
  bool enabled = false, hovered = false, pressed = false, focused = false;
  int w = 0, h = 0, x = 0, y = 0, clientW = 0, clientH = 0;
  rect placed;
  bool operator==(const ControlLook&) const = default;
};

// A button as last painted, without its spinner, and what it was drawn
// from; stale once the frame under it is composed again.
struct ControlFace {
  std::optional<dib> face;
  std::optional<dib> work;  // the face with the spinner, copied to the button
  std::optional<SpinnerPlace> spinner;
  // What the face was drawn from: the frame's view of the controls and the look.
  std::optional<ControlsView> shown;
  ControlLook look;
  bool stale = true;
};

struct ScreenState {
  WindowHandle window = nullptr;
  // The child windows of the three buttons.
  PerControl<WindowHandle> controls;
  WindowHandle hoverButton = nullptr;  // the control under the cursor, or null

  // The composed frame: the client area's pixels. Owned here and made by the
  // window's layout step for every client size (none while minimised). It is
  // kept between paints: a tick or a paint composes again only the boxes
  // whose content changed (screen/frame_parts.h), and a paint copies what
  // the system asks for to the window; the buttons copy their piece of it
  // under themselves before they draw.
  std::optional<dib> backBuffer;
  // What the back buffer holds.
  ComposedFrame composed;
  // The frame's view the buttons' captions and states were last set from.
  std::optional<ControlsView> buttonsShown;
  PerControl<ControlFace> faces;
  // The rectangles last applied to the child windows; reset on a size change
  // so the next placement moves all three.
  std::optional<ControlRects> placedRects;

  ScreenInput input;
  FrameRecord frame;

  // Switches of the test builds (the window reads them at start).
  // The benchmark's peer: the window composes, copies and paints nothing.
  bool paintOff = false;
  // When set, every composition in pieces is followed by a whole one into
  // a scratch buffer, and each box where they differ is appended to this file.
  std::string proofLog;
};

}  // namespace tarro
