#pragma once
// The three owner-drawn child buttons: following the state, and painting
// each one over its own piece of the composed frame. Windows-only.
#include <cstdint>

#include "draw/canvas.h"
#include "draw/painter.h"
#include "screen/looks.h"
#include "screen/panels.h"
#include "screen/screen_state.h"
#include "ui/ui_state.h"

namespace tarro {

// Captions, enabled and visible states from the frame; moves changed
// controls and invalidates all three. Nothing when the frame's view of the
// controls is the one of the last call.
void refreshButtons(ScreenState& screen, TextCaches& cache, const FrameModel& frame);

// True for the window of one of the three controls.
bool isControl(const ScreenState& screen, WindowHandle w);

// The WM_DRAWITEM handler; drawItem is the message's DRAWITEMSTRUCT*.
void paintControl(ScreenState& screen, TextCaches& cache, const void* drawItem);

// One control in the look its state and flags ask for; r in logical units.
// With `spinner` set, the play button's busy spinner is not drawn: where it
// goes is written there instead (nothing is written without one), and
// drawSpinner over the result gives the whole button.
void drawControl(const ScreenPainter& p, Control c, const rect& r, const ControlsView& v,
                 const ControlFlags& f, SpinnerPlace* spinner = nullptr);
// From the view of s, with the painter's input.
void drawControl(const ScreenPainter& p, Control c, const rect& r, const uiState& s,
                 const ControlFlags& f, SpinnerPlace* spinner = nullptr);

// The spinner at the angle of the frame's animation clock (animationSeconds).
void drawSpinner(const ScreenPainter& p, const SpinnerPlace& place);

// The circular arrow of the check button.
void refreshIcon(const canvas& c, uint32_t colour, double cx, double cy);

}  // namespace tarro
