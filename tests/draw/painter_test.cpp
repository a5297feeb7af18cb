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

// The fourteen named colours, each by its hex value: a digit typed wrong in
// one of them would tint every panel that uses it.
TEST(Colour, PaletteHasItsStatedValues) {
  struct Case {
    const char* name;
    rgb colour;
    uint32_t hex;
  } cases[] = {
      {"gold", gold, 0xF0C66E},   {"snow", snow, 0xEFF6FC},   {"frost", frost, 0xE8EDF3},
      {"mist", mist, 0xB6C1CE},   {"slate", slate, 0x9AA7B6}, {"steel", steel, 0x7D8A99},
      {"edge", edge, 0x2A3542},   {"night", night, 0x0E131A}, {"dusk", dusk, 0x151C25},
      {"cyan", cyan, 0x4FD0FF},   {"sky", sky, 0x7FD7FF},     {"green", green, 0x4CD98C},
      {"coral", coral, 0xFF8A6E}, {"abyss", abyss, 0x04121C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(argb(c.colour, 1), 0xFF000000u | c.hex);
  }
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
      {"radius below the least tolerance", 5, 5, 1e-4, 1e-4, 0, 360, 0.1, 6},
      {"radius so large the step rounds to 0", 0, 0, 1e15, 1e15, 0, 360, 0.1, 2 * 1025},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> pts = arcPoints(c.cx, c.cy, c.rx, c.ry, c.start, c.sweep, c.tolerance);
    const bool drawable =
        std::isfinite(c.cx + c.cy + c.start + c.sweep + c.tolerance) && c.rx > 0 && c.ry > 0;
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
    if (c.rx == c.ry && c.rx > c.tolerance && c.rx < 1e6) {
      for (size_t i = 0; i + 3 < pts.size(); i += 2) {
        const double mx = (pts[i] + pts[i + 2]) / 2, my = (pts[i + 1] + pts[i + 3]) / 2;
        EXPECT_LE(c.rx - std::hypot(mx - c.cx, my - c.cy), c.tolerance + 1e-9) << i;
      }
    }
  }
}

// The store badge's apple: a closed curve through fourteen points, flattened
// at every scale from far below a pixel to far beyond any screen.
TEST(Flatten, ClosedCurvesAtManyScales) {
  const std::vector<double> apple{0,    -5.8, 3.0,  -7.2, 6.6,  -6.6, 8.4,  -3.0, 8.2,  2.2,
                                  6.4,  7.0,  3.6,  10.0, 0,    8.4,  -3.6, 10.0, -6.4, 7.0,
                                  -8.2, 2.2,  -8.4, -3.0, -6.6, -6.6, -3.0, -7.2};
  const size_t n = apple.size() / 2;
  int scales = 0;
  size_t previous = 0;
  for (double scale = 1e-4; scale < 1e9; scale *= 1.7, ++scales) {
    SCOPED_TRACE(scale);
    std::vector<double> pts(apple);
    for (double& v : pts) v = v * scale + 500;
    const std::vector<double> out = closedCurvePoints(pts, 0.5, 0.1);
    // Bounded whatever the scale, and through every given point in order.
    ASSERT_GE(out.size(), 2 * n);
    ASSERT_LE(out.size(), 2 * n * 256);
    size_t next = 0;
    for (size_t i = 0; i + 1 < out.size() && next < n; i += 2) {
      if (out[i] == pts[2 * next] && out[i + 1] == pts[2 * next + 1]) ++next;
    }
    EXPECT_EQ(next, n);
    // Within the apple's box, with the tangents' overshoot: a fifth of it.
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
      ASSERT_TRUE(std::isfinite(out[i]) && std::isfinite(out[i + 1]));
      EXPECT_NEAR(out[i], 500, 10.5 * scale) << i;
      EXPECT_NEAR(out[i + 1], 500 + 1.4 * scale, 10.5 * scale) << i;
    }
    // Finer as the curve grows, up to the cap.
    EXPECT_GE(out.size(), previous);
    previous = out.size();
  }
  EXPECT_GT(scales, 40);
  EXPECT_EQ(previous, 2 * n * 256);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  using Points = std::vector<double>;
  EXPECT_TRUE(closedCurvePoints(Points{0, 0, 10, 0}, 0.5, 0.1).empty()) << "two points";
  EXPECT_TRUE(closedCurvePoints(Points{0, 0, 10, 0, nan, 5}, 0.5, 0.1).empty()) << "NaN";
  EXPECT_TRUE(closedCurvePoints(Points{0, 0, 10, 0, 5, 5}, nan, 0.1).empty()) << "NaN tension";
  EXPECT_TRUE(closedCurvePoints(Points{0, 0, 10, 0, 5, 5}, 0.5, nan).empty()) << "NaN tolerance";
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
