#pragma once
// Composition of one whole frame into a device context, and the placement
// of the three child controls over it. Windows-only (GDI, GDI+, user32).
#include <array>
#include <optional>

#include "draw/dib.h"
#include "draw/painter.h"
#include "screen/layout.h"
#include "ui/ui_state.h"

namespace tarro {

// The live window, set by the window layer when it creates them.
extern void* mainWindow;                     // HWND
extern std::array<void*, 4> controlWindows;  // HWND by command id; [0] unused
extern void* hoverButton;                    // HWND under the cursor, or null
// The frame buffer of the client area (owned here, replaced by the window's
// layout step on every size change).
extern std::optional<dib> backBuffer;
// The rectangles last applied to the child windows; reset on a size change.
extern std::optional<ControlRects> placedRects;

// placeControls with the painter's text measure.
ControlRects placeControls(const painter& p, const uiState& s);

// Moves the child windows whose rectangle changed; nothing before the first
// back buffer exists.
void positionControls(const uiState& s);

// Composes one frame at w x h pixels (scale w / 980): artwork, pill, hero,
// news, dock, footer, the controls when asked (the preview), the menu on top.
void render(void* dc, int w, int h, bool drawControls);

}  // namespace tarro
