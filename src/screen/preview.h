#pragma once
// The launcher screen rendered to a PNG file without a window, network or
// install folder, for publishers.
#include <string>

#include "base/error.h"
#include "screen/screen_state.h"
#include "ui/ui_state.h"

namespace tarro {

class Background;

// The fixed sample: a Slovak download of 412 of 664 MB at 18.4 MB/s with the
// built-in news. Portable.
uiState previewState();
// Where its animation stands: every run draws the bar and the spinner alike.
inline constexpr double previewAnimationSeconds = 1.25;

// Windows-only from here.

// The sample at 980 x 620 with the animation at previewAnimationSeconds, so
// every run writes the same bytes.
Error previewPNG(const std::string& path);
// Any state at w x h pixels, with the pointer and menu as `input` says; what
// the frame recorded goes to `record` when given. The file gets the access
// any new file in its folder gets and is replaced only once the image is
// complete; an error names `path`. A caller drawing many pictures keeps the
// background between them in `background`; without one it is built for
// this picture alone.
Error renderPNG(const std::string& path, int w, int h, const uiState& state,
                const ScreenInput& input = {}, FrameRecord* record = nullptr,
                Background* background = nullptr);

}  // namespace tarro
