#pragma once
// Composition of a frame into a device context, whole or in the pieces that
// changed, and the placement of the three child controls over it. Windows-only (GDI, GDI+, user32).
#include <optional>
#include <vector>

#include "draw/dib.h"
#include "draw/painter.h"
#include "screen/frame_parts.h"
#include "screen/layout.h"
#include "screen/panels.h"
#include "screen/screen_state.h"
#include "ui/ui_state.h"

namespace tarro {

// Asks for the whole window to be painted again, without erasing; nothing
// for a null window.
void invalidate(WindowHandle w);

// placeControls with the painter's text measure.
ControlRects placeControls(const painter& p, const ControlsView& v);

// Moves the child windows whose rectangle changed and records the placement
// in the screen's frame; nothing before the first back buffer exists.
void positionControls(ScreenState& screen, TextCaches& cache, const ControlsView& v);

// Composes one frame into the target at its size (scale width / 980): the
// background `art` (of the target's size; none leaves the target's pixels
// under the panels), with the drawer's text caches: pill, hero, news, dock, footer, the controls
// when asked (the preview), the menu on top, each from its own view of the frame. With an area,
// only its pixels are composed again: the artwork there and every panel whose box reaches into it,
// clipped to it, so they end as a whole composition would leave them. The frame's control
// rectangles and the areas of the panels drawn replace those in `record` (its texts list, when set,
// gets every text drawn). Returns the pixels composed: the area, or the whole frame when the area's
// clip could not be set.
// With `underRows`, the busy dock's rows are kept there as they are before
// their content is drawn, whenever this composition covers them and they
// hold something else.
rect render(const dib& target, const dib* art, TextCaches& cache, bool drawControls,
            const FrameModel& frame, FrameRecord& record, const rect* area = nullptr,
            UnderDockRows* underRows = nullptr);
// The frame of s and the input.
rect render(const dib& target, const dib* art, TextCaches& cache, bool drawControls,
            const uiState& s, const ScreenInput& input, FrameRecord& record,
            const rect* area = nullptr);

// One panel, whole, where the layout puts it and from its view (the
// composition clips it to the area it composes).
void drawPanel(const ScreenPainter& p, FramePanel panel, const FrameLayout& layout,
               const FrameModel::Parts& views);

// Brings the buffer from the frame `composed` says it holds to `frame` over
// `art`, composing only the boxes of the parts that changed (all of it when
// `composed` does not describe this buffer and this art). A piece within
// the busy dock's rows is their kept background with only the rows'
// content drawn over it. Returns the pixel
// rectangles that were composed again; none when no part changed.
std::vector<rect> composeChanges(const dib& buffer, const dib* art, TextCaches& cache,
                                 ComposedFrame& composed, const FrameModel& frame,
                                 FrameRecord& record);

// The proof of a kept frame: composes `frame` whole into a scratch buffer
// of the kept buffer's size and returns the smallest box holding every
// pixel where the two differ; nothing when they are the same (or no
// scratch buffer could be made).
std::optional<rect> frameDifference(const dib& kept, const dib* art, TextCaches& cache,
                                    const FrameModel& frame);

// A design box as the device pixels it touches at w x h (scale w / 980),
// within the buffer; a box reaching the design's right or bottom edge
// reaches the buffer's.
rect devicePixels(const DesignBox& box, int w, int h);

}  // namespace tarro
