#pragma once
// Anti-aliased filling of closed outlines straight into a 32-bit top-down
// pixel buffer, blended source-over. The canvas fills its panels, pills,
// bars and glows this way: Wine's GDI+ spends about two milliseconds on each
// such fill whatever its size, which made a busy frame cost a whole core.
// Portable.
#include <cstdint>
#include <span>
#include <vector>

namespace tarro {

// Rows of 4 * w bytes, top row first; each pixel blue, green, red, fourth byte.
struct PixelTarget {
  uint8_t* bits = nullptr;
  int w = 0;
  int h = 0;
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
// of that square inside the shape. Outlines add up by their direction: a
// second outline running the other way cuts a hole (a ring), overlapping
// ones in the same direction cover no more than fully.
using Outline = std::vector<double>;

// Blends the paint over the target wherever the shape covers it, weighted by
// the coverage and, with a clip, by the clip's coverage too. Non-finite
// points leave the target untouched.
void fillOutlines(const PixelTarget& target, std::span<const Outline> shape, const Paint& paint,
                  std::span<const Outline> clip = {});

}  // namespace tarro
