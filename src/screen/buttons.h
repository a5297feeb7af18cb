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

// Captions, enabled and visible states from the state; moves changed
// controls and invalidates all three.
void refreshButtons(ScreenState& screen, const uiState& s);

// True for the window of one of the three controls.
bool isControl(const ScreenState& screen, WindowHandle w);

// The WM_DRAWITEM handler; drawItem is the message's DRAWITEMSTRUCT*.
void paintControl(const ScreenState& screen, const void* drawItem);

// One control in the look its state and flags ask for; r in logical units.
void drawControl(const ScreenPainter& p, int id, const rect& r, const uiState& s,
                 const ControlFlags& f);

// The circular arrow of the check button.
void refreshIcon(const canvas& c, uint32_t colour, double cx, double cy);

}  // namespace tarro
