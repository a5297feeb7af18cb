#pragma once
// Composition of one whole frame into a device context, and the placement
// of the three child controls over it. Windows-only (GDI, GDI+, user32).
#include "draw/painter.h"
#include "screen/layout.h"
#include "screen/screen_state.h"
#include "ui/ui_state.h"

namespace tarro {

// Asks for the whole window to be painted again, without erasing; nothing
// for a null window.
void invalidate(WindowHandle w);

// placeControls with the painter's text measure.
ControlRects placeControls(const painter& p, const uiState& s);

// Moves the child windows whose rectangle changed and records the placement
// in the screen's frame; nothing before the first back buffer exists.
void positionControls(ScreenState& screen, const uiState& s);

// Composes one frame at w x h pixels (scale w / 980): artwork, pill, hero,
// news, dock, footer, the controls when asked (the preview), the menu on top.
// The frame's control rectangles and clickable areas replace those in
// `record` (its texts list, when set, gets every text drawn).
void render(void* dc, int w, int h, bool drawControls, const ScreenInput& input,
            FrameRecord& record);

}  // namespace tarro
