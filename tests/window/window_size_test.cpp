#include "window/window_size.h"

#include <gtest/gtest.h>

namespace tarro {
namespace {

// A frame like Windows 10's at 96 DPI, scaled with the DPI.
void frame(int w, int h, unsigned dpi, int& outerW, int& outerH) {
  outerW = w + 16 * static_cast<int>(dpi) / 96;
  outerH = h + 39 * static_cast<int>(dpi) / 96;
}

TEST(WindowPlacement, ScalesFitsAndCentres) {
  struct Case {
    unsigned dpi;
    ScreenRect work;
    WindowPlacement want;
  };
  const Case cases[] = {
      {96, {0, 0, 1920, 1040}, {462, 190, 996, 659, 980, 620}},
      {0, {0, 0, 1920, 1040}, {462, 190, 996, 659, 980, 620}},  // unknown DPI counts as 96
      {144, {0, 0, 1920, 1040}, {225, 33, 1470, 973, 1446, 915}},
      {120, {0, 0, 1280, 680}, {140, 6, 1000, 668, 980, 620}},
      {192, {100, 50, 3840, 2080}, {1024, 431, 1992, 1318, 1960, 1240}},
      // Smaller than the design size: never shrinks below it, still centred,
      // so it starts left of and above the work area.
      {96, {0, 0, 800, 600}, {-98, -29, 996, 659, 980, 620}},
      {96, {-1024, 0, 1024, 768}, {-1010, 54, 996, 659, 980, 620}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dpi << " dpi, " << c.work.width << "x" << c.work.height);
    WindowPlacement p = windowPlacement(c.dpi, c.work, frame);
    EXPECT_EQ(p.clientWidth, c.want.clientWidth);
    EXPECT_EQ(p.clientHeight, c.want.clientHeight);
    EXPECT_EQ(p.width, c.want.width);
    EXPECT_EQ(p.height, c.want.height);
    EXPECT_EQ(p.x, c.want.x);
    EXPECT_EQ(p.y, c.want.y);
  }
}

}  // namespace
}  // namespace tarro
