#include "draw/raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "draw/canvas.h"

namespace tarro {
namespace {

// A black, opaque w x h buffer; white painted over it shows each pixel's
// coverage as its blue byte.
struct Buffer {
  int w, h;
  std::vector<uint8_t> px;
  Buffer(int width, int height) : w(width), h(height), px(size_t(w) * h * 4, 0) {
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  }
  PixelTarget target() { return {px.data(), w, h}; }
  const uint8_t* at(int x, int y) const { return &px[(size_t(y) * w + x) * 4]; }
  double coverage(int x, int y) const { return at(x, y)[0] / 255.0; }
  double area() const {
    double sum = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) sum += coverage(x, y);
    }
    return sum;
  }
};

constexpr uint32_t white = 0xFFFFFFFF;

Outline box(double x0, double y0, double x1, double y1) { return {x0, y0, x1, y0, x1, y1, x0, y1}; }

Outline reversed(const Outline& o) {
  Outline r;
  for (size_t i = o.size(); i >= 2; i -= 2) {
    r.push_back(o[i - 2]);
    r.push_back(o[i - 1]);
  }
  return r;
}

TEST(FillOutlines, CoversEachPixelByTheShareInsideTheShape) {
  Buffer b(5, 4);
  const Outline rect = box(1.25, 1, 3.75, 3);
  fillOutlines(b.target(), {&rect, 1}, {white, white});
  EXPECT_NEAR(b.coverage(1, 1), 0.75, 1.0 / 255);
  EXPECT_NEAR(b.coverage(2, 2), 1, 1.0 / 255);
  EXPECT_NEAR(b.coverage(3, 2), 0.75, 1.0 / 255);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(b.coverage(0, y), 0) << y;
  for (int x = 0; x < 5; ++x) EXPECT_EQ(b.coverage(x, 3), 0) << x;
  EXPECT_EQ(b.at(2, 2)[3], 255);
}

TEST(FillOutlines, AreaMatchesTheGeometryForShapesInAndOutOfTheBuffer) {
  struct Case {
    const char* name;
    std::vector<Outline> shape;
    double area;  // of the part inside the 40 x 30 buffer
  };
  const double pi = std::numbers::pi;
  const Outline ring = roundedRectPoints(4, 4, 36, 26, 6, 0.01);
  const Case cases[] = {
      {"rectangle", {box(2.3, 3.6, 17.9, 12.2)}, 15.6 * 8.6},
      {"the same, anticlockwise", {reversed(box(2.3, 3.6, 17.9, 12.2))}, 15.6 * 8.6},
      {"triangle", {{5, 5, 35, 5, 20, 25}}, 30 * 20 / 2.0},
      {"circle", {arcPoints(20, 15, 9.5, 9.5, 0, 360, 0.01)}, pi * 9.5 * 9.5},
      {"rounded rectangle", {ring}, 32 * 22 - (4 - pi) * 36},
      {"ring",
       {ring, reversed(roundedRectPoints(6, 6, 34, 24, 4, 0.01))},
       (32 * 22 - (4 - pi) * 36) - (28 * 18 - (4 - pi) * 16)},
      {"off the left edge", {box(-25.5, 2, 10.25, 12)}, 10.25 * 10},
      {"off the right edge", {box(30.5, 2, 70, 12)}, 9.5 * 10},
      {"off the top and bottom", {box(5, -8, 10, 60)}, 5 * 30},
      {"slanted across the left edge", {{-10, 0, 10, 0, 10, 20, -10, 20}}, 10 * 20},
      {"a sliver across both sides", {{-100, 10, 140, 10.5, 140, 11, -100, 10.5}}, 40 * 0.5},
      {"wholly outside", {box(50, 50, 60, 60)}, 0},
      {"not finite", {{5, 5, NAN, 5, 20, 25}}, 0},
      {"fewer than three points", {{5, 5, 25, 25}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b(40, 30);
    fillOutlines(b.target(), c.shape, {white, white});
    // Each pixel's byte rounds its coverage to 1/255.
    EXPECT_NEAR(b.area(), c.area, 0.01 * c.area + 40 * 30 / 510.0);
  }
}

// The alternate rule: inside means crossed an odd number of times, whatever
// the outlines' directions.
TEST(FillOutlines, AlternateRuleForRingsOverlapsAndSelfIntersections) {
  // A five-pointed star in one stroke: every second point of a pentagon.
  Outline star;
  for (int i = 0; i < 5; ++i) {
    const double a = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
    star.insert(star.end(), {20 + 16 * std::cos(a), 20 + 16 * std::sin(a)});
  }
  struct Probe {
    int x, y;
    double coverage;
  };
  struct Case {
    const char* name;
    std::vector<Outline> shape;
    std::vector<Probe> probes;
  } cases[] = {
      {"ring, inner outline reversed",
       {box(2, 2, 38, 38), reversed(box(10, 10, 30, 30))},
       {{20, 20, 0}, {5, 20, 1}, {9, 20, 1}, {10, 20, 0}}},
      {"ring, both outlines the same way",
       {box(2, 2, 38, 38), box(10, 10, 30, 30)},
       {{20, 20, 0}, {5, 20, 1}}},
      {"overlapping squares leave their overlap empty",
       {box(2, 2, 22, 22), box(12, 12, 32, 32)},
       {{5, 5, 1}, {16, 16, 0}, {28, 28, 1}}},
      {"a star drawn in one stroke has an empty middle",
       {star},
       {{20, 20, 0}, {19, 10, 1}, {19, 24, 0}}},
      {"a bow tie covers both halves",
       {{2, 2, 38, 38, 38, 2, 2, 38}},
       {{5, 20, 1}, {35, 20, 1}, {20, 5, 0}, {20, 35, 0}}},
      {"a half-pixel band in a ring is half covered",
       {box(2, 2, 38, 38), box(10.5, 10, 30, 30)},
       {{10, 20, 0.5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b(40, 40);
    fillOutlines(b.target(), c.shape, {white, white});
    for (const Probe& p : c.probes) {
      EXPECT_NEAR(b.coverage(p.x, p.y), p.coverage, 1.0 / 255) << p.x << "," << p.y;
    }
  }
}

// Coordinates far outside any buffer (beyond the int range, or so far apart
// that their differences overflow) fill what lies inside and write nowhere
// else; a ramp over such points does not turn into NaN.
TEST(FillOutlines, FarCoordinatesStayInTheBuffer) {
  const double big = 1e300;
  struct Case {
    const char* name;
    Outline shape;
    Paint paint;
    double area;  // -1: any
  } cases[] = {
      {"tall strip through the int range",
       {5, -3e9, 10, -3e9, 10, 3e9, 5, 3e9},
       {white, white},
       5 * 30},
      {"wide strip through the int range",
       {-3e9, 5, 3e9, 5, 3e9, 10, -3e9, 10},
       {white, white},
       40 * 5},
      {"spike to a huge y", {2, 2, 8, 2, 5, big}, {white, white}, -1},
      {"opposite huge corners", {-big, -big, big, -big, big, big, -big, big}, {white, white}, -1},
      {"ramp between huge points",
       {0, 0, 40, 0, 40, 30, 0, 30},
       {white, 0xFF000000, -big, 0, big, 0},
       -1},
      {"ramp of huge length",
       {0, 0, 40, 0, 40, 30, 0, 30},
       {white, 0xFF000000, 0, 0, 0, 1e200},
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer sits between guard rows that must stay as they were.
    std::vector<uint8_t> px(size_t(40) * 32 * 4, 7);
    const PixelTarget inner{px.data() + 40 * 4, 40, 30};
    fillOutlines(inner, {&c.shape, 1}, c.paint);
    for (size_t i = 0; i < 40 * 4; ++i) {
      ASSERT_EQ(px[i], 7) << i;
      ASSERT_EQ(px[px.size() - 1 - i], 7) << i;
    }
    if (c.area >= 0) {
      double sum = 0;
      for (int i = 0; i < 40 * 30; ++i) sum += (inner.bits[i * 4] - 7) / 248.0;
      EXPECT_NEAR(sum, c.area, 0.5);
    }
  }
}

TEST(FillOutlines, ClipWeighsEveryPixel) {
  Buffer b(20, 20);
  const Outline shape = box(0, 0, 20, 20), clip = box(5.5, 2, 12, 30);
  fillOutlines(b.target(), {&shape, 1}, {white, white}, {&clip, 1});
  EXPECT_NEAR(b.area(), 6.5 * 18, 0.1);
  EXPECT_NEAR(b.coverage(5, 10), 0.5, 1.0 / 255);
  EXPECT_EQ(b.coverage(12, 10), 0);
  EXPECT_EQ(b.coverage(8, 1), 0);
}

// A frame composed again in pieces must equal one composed whole: a limited
// fill writes exactly the unlimited fill's bytes inside the limit, none outside.
TEST(FillOutlines, LimitWritesTheUnlimitedPixelsOnlyInside) {
  // A ramped ellipse-like polygon and a clip, crossing every edge of the limits.
  Outline shape;
  for (int i = 0; i < 64; ++i) {
    const double a = 2 * std::numbers::pi * i / 64;
    shape.insert(shape.end(), {20.3 + 17.1 * std::cos(a), 14.7 + 11.9 * std::sin(a)});
  }
  const Outline clip = box(4.5, 3.25, 36.75, 25.5);
  const Paint ramp{0xC0FF8020, 0x4020A0FF, 3.2, 2.1, 37.9, 27.3};
  Buffer whole(41, 30);
  fillOutlines(whole.target(), {&shape, 1}, ramp, {&clip, 1});
  struct Limit {
    int x0, y0, x1, y1;
  };
  for (const Limit& l : {Limit{0, 0, 41, 30}, Limit{7, 5, 19, 13}, Limit{0, 12, 41, 13},
                         Limit{30, 0, 60, 9}, Limit{-5, -5, 3, 40}, Limit{50, 50, 60, 60}}) {
    SCOPED_TRACE(testing::Message() << l.x0 << "," << l.y0 << "," << l.x1 << "," << l.y1);
    Buffer part(41, 30);
    PixelTarget t = part.target();
    t.limitX0 = l.x0, t.limitY0 = l.y0, t.limitX1 = l.x1, t.limitY1 = l.y1;
    fillOutlines(t, {&shape, 1}, ramp, {&clip, 1});
    const Buffer blank(41, 30);
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 41; ++x) {
        const bool inside = x >= l.x0 && x < l.x1 && y >= l.y0 && y < l.y1;
        const Buffer& want = inside ? whole : blank;
        ASSERT_EQ(0, std::memcmp(part.at(x, y), want.at(x, y), 4)) << x << "," << y;
      }
    }
  }
}

TEST(FillOutlines, BlendsStraightColoursAndRampsMirrorBeyondTheirEnds) {
  // Half-transparent red over black, then a ramp from red down to blue
  // between rows 0 and 10, mirrored below.
  Buffer b(4, 20);
  const Outline all = box(0, 0, 4, 20);
  fillOutlines(b.target(), {&all, 1}, {0x80FF0000, 0x80FF0000});
  EXPECT_EQ(b.at(1, 1)[2], 128);  // red
  EXPECT_EQ(b.at(1, 1)[0], 0);    // blue
  EXPECT_EQ(b.at(1, 1)[3], 255);  // still opaque
  Buffer r(4, 20);
  fillOutlines(r.target(), {&all, 1}, {0xFFFF0000, 0xFF0000FF, 0, 0, 0, 10});
  EXPECT_GT(r.at(0, 0)[2], 240);
  EXPECT_LT(r.at(0, 0)[0], 15);
  EXPECT_NEAR(r.at(0, 4)[2], 255 * 0.55, 2);  // centre 4.5 of 10
  EXPECT_LT(r.at(0, 9)[2], 15);
  EXPECT_EQ(r.at(0, 12)[0], r.at(0, 7)[0]);  // 12.5 mirrors to 7.5
}

}  // namespace
}  // namespace tarro
