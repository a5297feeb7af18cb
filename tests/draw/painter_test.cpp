#include "draw/painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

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

// Curves are flattened before GDI+ sees them: the polyline must follow the
// curve within the tolerance, end exactly where the curve ends, and never
// carry a value that is not finite.
TEST(Flatten, ArcsFollowTheCurveWithinTheTolerance) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double cx, cy, rx, ry, start, sweep, tolerance;
    size_t points;  // 0: any number of at least 2
  } cases[] = {
      {"spinner", 785, 518, 7, 7, 123.4, 270, 0.1, 0},
      {"large circle at twice the scale", 800, 500, 36, 36, 0, 360, 0.1, 0},
      {"anticlockwise", 10, 10, 20, 5, 90, -135, 0.1, 0},
      {"more than a turn is one turn", 0, 0, 9, 9, 30, 1000, 0.1, 0},
      {"radius below the tolerance is one chord", 5, 5, 0.05, 0.05, 0, 90, 0.1, 4},
      {"zero sweep is a point twice", 5, 5, 4, 4, 45, 0, 0.1, 4},
      {"zero radius", 5, 5, 0, 4, 0, 90, 0.1, 0},
      {"negative radius", 5, 5, -3, 4, 0, 90, 0.1, 0},
      {"NaN angle", 5, 5, 4, 4, nan, 90, 0.1, 0},
      {"infinite centre", inf, 5, 4, 4, 0, 90, 0.1, 0},
      {"NaN tolerance", 5, 5, 4, 4, 0, 90, nan, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> pts = arcPoints(c.cx, c.cy, c.rx, c.ry, c.start, c.sweep, c.tolerance);
    const bool drawable = std::isfinite(c.cx + c.cy + c.start + c.sweep + c.tolerance) &&
                          c.rx > 0 && c.ry > 0;
    if (!drawable) {
      EXPECT_TRUE(pts.empty());
      continue;
    }
    ASSERT_GE(pts.size(), 4u);
    if (c.points) {
      EXPECT_EQ(pts.size(), c.points);
    }
    const double sweep = std::clamp(c.sweep, -360.0, 360.0);
    auto at = [&](double degrees, double& x, double& y) {
      x = c.cx + c.rx * std::cos(degrees * std::numbers::pi / 180);
      y = c.cy + c.ry * std::sin(degrees * std::numbers::pi / 180);
    };
    double x, y;
    at(c.start, x, y);
    EXPECT_DOUBLE_EQ(pts[0], x);
    EXPECT_DOUBLE_EQ(pts[1], y);
    at(c.start + sweep, x, y);
    EXPECT_DOUBLE_EQ(pts[pts.size() - 2], x);
    EXPECT_DOUBLE_EQ(pts[pts.size() - 1], y);
    // Every chord's middle is within the tolerance of the curve (checked on
    // circles, where the distance is plain).
    if (c.rx == c.ry && c.rx > c.tolerance) {
      for (size_t i = 0; i + 3 < pts.size(); i += 2) {
        const double mx = (pts[i] + pts[i + 2]) / 2, my = (pts[i + 1] + pts[i + 3]) / 2;
        EXPECT_LE(c.rx - std::hypot(mx - c.cx, my - c.cy), c.tolerance + 1e-9) << i;
      }
    }
  }
}

TEST(Flatten, RoundedRectanglesStayInsideTheirBox) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double x0, y0, x1, y1, r;
    size_t points;  // 0: more than the four corners
  } cases[] = {
      {"dock", 32, 466, 948, 570, 18, 0},
      {"radius larger than half the height", 52, 516, 60, 524, 4, 0},
      {"sliver narrower than a pixel is a plain box", 52, 516, 52.4, 524, 4, 8},
      {"no radius", 0, 0, 10, 10, 0, 8},
      {"NaN edge", 0, 0, nan, 10, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> pts = roundedRectPoints(c.x0, c.y0, c.x1, c.y1, c.r, 0.1);
    if (std::isnan(c.x1)) {
      EXPECT_TRUE(pts.empty());
      continue;
    }
    if (c.points) {
      EXPECT_EQ(pts.size(), c.points);
    } else {
      EXPECT_GT(pts.size(), 8u);
    }
    for (size_t i = 0; i + 1 < pts.size(); i += 2) {
      EXPECT_GE(pts[i], c.x0 - 1e-9);
      EXPECT_LE(pts[i], c.x1 + 1e-9);
      EXPECT_GE(pts[i + 1], c.y0 - 1e-9);
      EXPECT_LE(pts[i + 1], c.y1 + 1e-9);
    }
  }
}

}  // namespace
}  // namespace tarro
