#include "draw/painter.h"

#include <gtest/gtest.h>

#include <limits>

#include "draw/canvas.h"
#include "draw/color.h"

namespace tarro {
namespace {

TEST(PainterRect, MapsLogicalToDeviceRoundingHalvesAwayFromZero) {
  struct Case {
    painter p;
    double x0, y0, x1, y1;
    rect want;
  } cases[] = {
      {{nullptr, 1.5, 0, 0}, 0.5, 1, -1, 0, {1, 2, -2, 0}},
      {{nullptr, 1, 0, 0}, 2.5, -2.5, 0.49, -0.5, {3, -3, 0, -1}},
      // A control painted into its own buffer: its corner lands on pixel 0.
      {{nullptr, 2, 100, 50}, 100, 50, 110.25, 60, {0, 0, 21, 20}},
      // Out of range values saturate rather than wrap.
      {{nullptr, 1, 0, 0},
       1e300,
       -1e300,
       std::numeric_limits<double>::quiet_NaN(),
       0,
       {INT32_MAX, INT32_MIN, INT32_MIN, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " s=" << c.p.s);
    EXPECT_EQ(c.p.rect(c.x0, c.y0, c.x1, c.y1), c.want);
  }
}

TEST(Colour, ArgbClampsAndTruncatesTheOpacity) {
  struct Case {
    double opacity;
    uint32_t alpha;
  } cases[] = {{1, 255}, {0.72, 183}, {0.5, 127}, {1.2, 255}, {-0.1, 0}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opacity);
    EXPECT_EQ(argb(gold, c.opacity), c.alpha << 24 | 0xF0C66Eu);
  }
  EXPECT_EQ(colorRef(coral), 0x6E8AFFu);
}

TEST(Glow, LayerAlphaLadders) {
  struct Case {
    double opacity;
    std::array<uint32_t, 7> alphas;
  } cases[] = {
      {0.55, {1, 5, 11, 20, 32, 46, 63}},
      {0.2, {0, 1, 4, 7, 11, 17, 23}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opacity);
    auto layers = glowLayers(c.opacity, 14);
    for (size_t i = 0; i < 7; ++i) {
      EXPECT_EQ(argb(snow, layers[i].opacity) >> 24, c.alphas[i]) << "layer " << i;
      EXPECT_DOUBLE_EQ(layers[i].grow, (7 - i) * 2.0);
    }
  }
}

}  // namespace
}  // namespace tarro
