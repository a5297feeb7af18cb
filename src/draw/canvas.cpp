#include "draw/canvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarro {

std::array<GlowLayer, 7> glowLayers(double opacity, double spread) {
  std::array<GlowLayer, 7> layers{};
  for (int i = 7; i >= 1; --i) {
    double k = 1 - (i - 1) / 7.0;
    layers[7 - i] = {i * spread / 7, k * (opacity * k) / 2.2};
  }
  return layers;
}

namespace {

bool finite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// A turn needs no more than this many pieces at any size the screen draws.
constexpr int maxPieces = 1024;

}  // namespace

std::vector<double> arcPoints(double cx, double cy, double rx, double ry, double start,
                              double sweep, double tolerance) {
  std::vector<double> points;
  if (!finite({cx, cy, rx, ry, start, sweep, tolerance}) || !(rx > 0) || !(ry > 0)) {
    return points;
  }
  sweep = std::clamp(sweep, -360.0, 360.0);
  // A chord of angle a on a circle of radius r strays r (1 - cos(a / 2)).
  const double r = std::max(rx, ry);
  const double t = std::clamp(tolerance, 1e-3, r);
  const double step = 2 * std::acos(1 - t / r);
  const double total = std::abs(sweep) * std::numbers::pi / 180;
  const int pieces = std::clamp(static_cast<int>(std::ceil(total / step)), 1, maxPieces);
  points.reserve(2 * static_cast<size_t>(pieces + 1));
  for (int i = 0; i <= pieces; ++i) {
    const double degrees = i == pieces ? start + sweep : start + sweep * i / pieces;
    const double a = degrees * std::numbers::pi / 180;
    points.push_back(cx + rx * std::cos(a));
    points.push_back(cy + ry * std::sin(a));
  }
  return points;
}

std::vector<double> roundedRectPoints(double x0, double y0, double x1, double y1, double r,
                                      double tolerance) {
  std::vector<double> points;
  if (!finite({x0, y0, x1, y1, r, tolerance})) return points;
  r = std::min(r, std::min(x1 - x0, y1 - y0) / 2);
  if (!(r > 0.5)) return {x0, y0, x1, y0, x1, y1, x0, y1};
  // Corners clockwise from the top left, each a quarter turn.
  const double corners[4][3] = {
      {x0 + r, y0 + r, 180}, {x1 - r, y0 + r, 270}, {x1 - r, y1 - r, 0}, {x0 + r, y1 - r, 90}};
  for (const auto& c : corners) {
    std::vector<double> arc = arcPoints(c[0], c[1], r, r, c[2], 90, tolerance);
    points.insert(points.end(), arc.begin(), arc.end());
  }
  return points;
}

}  // namespace tarro
