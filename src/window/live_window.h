#pragma once
// What the window's message handling and its frame timer share: functions
// over the one WindowState (window/window_state.h). Window thread only;
// Windows-only.
#include "window/window_state.h"

namespace tarro {

// The frame timer's handler (also called once before the window shows).
void tick(WindowState& state);
// After a size or DPI change: artwork, back buffer, control placement.
void relayout(WindowState& state);
// Composes again what changed in the frame since it was last composed and
// invalidates those pixels (and the buttons over them); nothing when
// nothing changed.
void refreshFrame(WindowState& state);
// The same for a frame already taken (the tick's).
void refreshFrame(WindowState& state, const FrameModel& frame);
// Forgets the kept frame and the buttons' faces and composes all of it
// again: something outside the state changed how it draws (fonts, their
// smoothing, the clock's zone, the display).
void recomposeAll(WindowState& state);

// The cursor in logical units, when it is inside the client area.
struct DesignPoint {
  bool inside = false;
  double x = 0, y = 0;
};
DesignPoint cursorDesign(const ScreenState& screen);

// Opens or closes the language menu and repaints what shows it.
void openMenu(WindowState& state, bool open);

}  // namespace tarro
