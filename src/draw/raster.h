#pragma once
// Anti-aliased filling of closed outlines straight into a 32-bit top-down
// pixel buffer, blended source-over. The canvas fills its panels, pills,
// bars and glows this way: Wine's GDI+ spends about two milliseconds on each
// such fill whatever its size, which made a busy frame cost a whole core.
// Portable.
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <vector>

namespace tarro {

// Rows of 4 * w bytes, top row first; each pixel blue, green, red, fourth byte.
struct PixelTarget {
  uint8_t* bits = nullptr;
  int w = 0;
  int h = 0;
  // Only pixels in [limitX0, limitX1) x [limitY0, limitY1) are written. The
  // coverage is worked out as without the limit, so every pixel written is
  // the one an unlimited fill writes (a frame composed again in pieces must
  // match one composed whole).
  int limitX0 = 0;
  int limitY0 = 0;
  int limitX1 = std::numeric_limits<int>::max();
  int limitY1 = std::numeric_limits<int>::max();

  // True when the limit leaves out some of the pixels.
  bool limited() const { return limitX0 > 0 || limitY0 > 0 || limitX1 < w || limitY1 < h; }
};

// A solid colour (from == to) or a linear ramp from (x0, y0) in `from` to
// (x1, y1) in `to`, mirrored back and forth beyond its ends. Colours are
// 0xAARRGGBB with straight alpha; the ramp blends each channel linearly.
struct Paint {
  uint32_t from = 0;
  uint32_t to = 0;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Flat x, y lists in device pixels, each closed back to its first point.
// Pixel (i, j) is the square [i, i+1) x [j, j+1); its coverage is the share
// of that square inside the shape. The shape is filled by the alternate
// (even-odd) rule, as GDI+'s FillModeAlternate: a point is inside when a ray
// from it crosses the outlines an odd number of times, whatever their
// direction. An outline inside another cuts a hole (a ring), two
// overlapping outlines leave their overlap empty, and a self-intersecting
// outline (a five-pointed star drawn in one stroke) has an empty middle.
// A pixel that two edges cross gets the exact share between them when the
// inner outline runs the other way (a hole's outline reversed); run the same
// way, their shares add before the rule folds them.
using Outline = std::vector<double>;

// True when every value is finite.
bool allFinite(std::span<const double> values);
inline bool allFinite(std::initializer_list<double> values) {
  return allFinite(std::span<const double>(values.begin(), values.size()));
}

// Blends the paint over the target wherever the shape covers it, weighted by
// the coverage and, with a clip, by the clip's coverage too. Non-finite
// points leave the target untouched.
void fillOutlines(const PixelTarget& target, std::span<const Outline> shape, const Paint& paint,
                  std::span<const Outline> clip = {});

}  // namespace tarro
