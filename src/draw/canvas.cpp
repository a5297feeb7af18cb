#include "draw/canvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "draw/raster.h"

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

// A turn needs no more than this many pieces at any size the screen draws.
constexpr int maxPieces = 1024;
// No segment of a curve needs more steps than this at any size the screen draws.
constexpr int maxCurveSteps = 256;

}  // namespace

std::vector<double> arcPoints(double cx, double cy, double rx, double ry, double start,
                              double sweep, double tolerance) {
  std::vector<double> points;
  if (!allFinite({cx, cy, rx, ry, start, sweep, tolerance}) || !(rx > 0) || !(ry > 0)) {
    return points;
  }
  sweep = std::clamp(sweep, -360.0, 360.0);
  // A chord of angle a on a circle of radius r strays r (1 - cos(a / 2)).
  // The tolerance is at least 1e-3 and at most the radius (a radius below
  // 1e-3 takes the radius): one chord per half turn at worst.
  const double r = std::max(rx, ry);
  const double t = std::min(std::max(tolerance, 1e-3), r);
  const double step = 2 * std::acos(1 - t / r);
  const double total = std::abs(sweep) * std::numbers::pi / 180;
  // A huge radius makes the step round to 0: the count is capped before it
  // becomes an int.
  const double wanted = step > 0 ? std::ceil(total / step) : double(maxPieces);
  const int pieces = static_cast<int>(std::clamp(wanted, 1.0, double(maxPieces)));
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
  if (!allFinite({x0, y0, x1, y1, r, tolerance})) return points;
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

std::vector<double> closedCurvePoints(std::span<const double> points, double tension,
                                      double tolerance) {
  const size_t n = points.size() / 2;
  std::vector<double> out;
  if (n < 3 || !allFinite(points.first(2 * n)) || !allFinite({tension, tolerance})) return out;
  const double tol = std::max(tolerance, 1e-3);
  auto at = [&](size_t i, int axis) { return points[2 * (i % n) + size_t(axis)]; };
  const double k = tension / 3;
  for (size_t i = 0; i < n; ++i) {
    double p[4][2];
    for (int a = 0; a < 2; ++a) {
      p[0][a] = at(i, a);
      p[3][a] = at(i + 1, a);
      p[1][a] = p[0][a] + k * (at(i + 1, a) - at(i + n - 1, a));
      p[2][a] = p[3][a] - k * (at(i + 2, a) - at(i, a));
    }
    // Wang's bound: a cubic cut into m equal steps of its parameter strays
    // at most 3/4 * d / m^2 from its chords, d the largest second difference
    // of its control points.
    double d = 0;
    for (int j = 0; j < 2; ++j) {
      d = std::max(d, std::hypot(p[j][0] - 2 * p[j + 1][0] + p[j + 2][0],
                                 p[j][1] - 2 * p[j + 1][1] + p[j + 2][1]));
    }
    const double wanted = std::ceil(std::sqrt(0.75 * d / tol));
    // Capped before it becomes an int (a huge curve would ask for more).
    const int steps = static_cast<int>(
        std::clamp(std::isfinite(wanted) ? wanted : 0.0, 1.0, double(maxCurveSteps)));
    for (int s = 0; s < steps; ++s) {
      const double t = double(s) / steps, u = 1 - t;
      const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
      for (int a = 0; a < 2; ++a) {
        out.push_back(b0 * p[0][a] + b1 * p[1][a] + b2 * p[2][a] + b3 * p[3][a]);
      }
    }
  }
  return out;
}

}  // namespace tarro
