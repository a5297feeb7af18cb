#pragma once
// Where the window opens and how large: the design size scaled by the
// system DPI, shrunk to fit a small work area but never below 980 x 620,
// centred in the work area.
#include <functional>

namespace tarro {

struct ScreenRect {
  int left = 0, top = 0, width = 0, height = 0;
};

struct WindowPlacement {
  int x = 0, y = 0;           // outer top-left
  int width = 0, height = 0;  // outer size
  int clientWidth = 0, clientHeight = 0;
};

// Outer size of a window whose client area has the given size at a DPI.
using OuterSizeFunc = std::function<void(int clientWidth, int clientHeight, unsigned dpi,
                                         int& outerWidth, int& outerHeight)>;

WindowPlacement windowPlacement(unsigned dpi, const ScreenRect& workArea,
                                const OuterSizeFunc& outerSize);

}  // namespace tarro
