#include "window/window_size.h"

#include <algorithm>

namespace tarro {

WindowPlacement windowPlacement(unsigned dpi, const ScreenRect& work,
                                const OuterSizeFunc& outerSize) {
  if (dpi == 0) dpi = 96;
  double scale = dpi / 96.0;
  double fit = std::min(0.92 * work.width / 980.0, 0.88 * work.height / 620.0);
  if (fit > 0 && fit < scale) scale = std::max(1.0, fit);
  WindowPlacement p;
  p.clientWidth = static_cast<int>(980 * scale);
  p.clientHeight = static_cast<int>(620 * scale);
  p.width = p.clientWidth;
  p.height = p.clientHeight;
  if (outerSize) outerSize(p.clientWidth, p.clientHeight, dpi, p.width, p.height);
  // Integer division truncates toward zero, also when the window is larger than the area.
  p.x = work.left + (work.width - p.width) / 2;
  p.y = work.top + (work.height - p.height) / 2;
  return p;
}

}  // namespace tarro
