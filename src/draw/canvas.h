#pragma once
// Anti-aliased shapes in the painter's logical units. A panel opens a canvas,
// draws its shapes and closes it before drawing the texts on them. The canvas
// draws into the painter's pixels (a dib's, draw/dib.h: every buffer the
// launcher draws into): every filled shape, curves included, is rasterised
// straight into them by one renderer (draw/raster.h), within the painter's
// limit; lines, arcs and outlined ellipses go through GDI+ as polylines
// flattened here, clipped to the same limit. A painter without pixels fills
// nothing.
// Windows-only; GDI+ must have been started (startGdiplus).
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "draw/color.h"
#include "draw/painter.h"

namespace tarro {

class canvas {
 public:
  // Graphics on the painter's device context, anti-aliased, half-pixel
  // offset; none for a painter without one (its lines, arcs and outlined
  // ellipses draw nothing, its fills still fill).
  explicit canvas(const painter& p);
  ~canvas() { close(); }
  canvas(const canvas&) = delete;
  canvas& operator=(const canvas&) = delete;

  // Rounded rectangles: the radius never exceeds half the shorter side, so
  // half the height gives a capsule. A fill is solid when the colours are
  // equal, else a vertical (fillH: horizontal) ramp across the rectangle.
  void fill(double x0, double y0, double x1, double y1, double r, uint32_t top,
            uint32_t bottom) const;
  void fillH(double x0, double y0, double x1, double y1, double r, uint32_t left,
             uint32_t right) const;
  // Outline drawn inside the rectangle.
  void stroke(double x0, double y0, double x1, double y1, double r, double width, uint32_t c) const;
  // Seven translucent layers, densest next to the rectangle.
  void glow(rgb c, double x0, double y0, double x1, double y1, double r, double opacity,
            double spread) const;
  void circle(double cx, double cy, double radius, uint32_t c) const;
  // Point lists are flat x0, y0, x1, y1, ...; an odd trailing value is ignored.
  void poly(uint32_t c, std::span<const double> points) const;
  void poly(uint32_t c, std::initializer_list<double> points) const {
    poly(c, std::span<const double>(points.begin(), points.size()));
  }
  // The closed cardinal spline through the points, filled.
  void curve(uint32_t c, std::span<const double> points, double tension) const;
  void curve(uint32_t c, std::initializer_list<double> points, double tension) const {
    curve(c, std::span<const double>(points.begin(), points.size()), tension);
  }
  // Open polyline with round joins and caps; each segment drawn on its own.
  void line(uint32_t c, std::span<const double> points, double width) const;
  void line(uint32_t c, std::initializer_list<double> points, double width) const {
    line(c, std::span<const double>(points.begin(), points.size()), width);
  }
  // Degrees, 0 on the positive x axis, positive sweep clockwise on screen.
  void arc(uint32_t c, double cx, double cy, double radius, double start, double sweep,
           double width) const;
  // Outline of the ellipse inscribed in the box.
  void ellipse(uint32_t c, double x0, double y0, double x1, double y1, double width) const;
  // Replaces the clip of the fills with the rounded rectangle, until unclip.
  void clip(double x0, double y0, double x1, double y1, double r) const;
  void unclip() const;
  // Deletes the graphics object and lets go of the pixels: later calls draw
  // nothing.
  void close();

  void* dc = nullptr;
  double s = 1;
  double ox = 0;
  double oy = 0;
  void* g = nullptr;  // GpGraphics
  // The painter's pixels and their limit; no pixels once closed.
  PixelTarget target;
  // The clip in device pixels (an outline); empty without one.
  mutable std::vector<double> clipOutline;

 private:
  // Fills the outlines (device pixels) with the paint into the pixels,
  // within the clip; false when there are no pixels to fill into.
  bool rasterFill(std::span<const std::vector<double>> outlines, uint32_t from, uint32_t to,
                  double x0, double y0, double x1, double y1) const;
};

// The glow's seven layers, outermost first: how far each grows beyond the
// rectangle and its opacity (a * k^2 / 2.2 for k = 1/7 .. 1).
struct GlowLayer {
  double grow;
  double opacity;
};
std::array<GlowLayer, 7> glowLayers(double opacity, double spread);

// Curves reach GDI+ as polylines the launcher flattened itself. Wine's GDI+
// flattens a stroked Bezier curve by halving it until a float test holds,
// and for some end points that test never holds: the recursion overflows the
// window thread's stack and the thread dies without a word. The spinner's
// clock-driven angle found such points within seconds of a check.

// Points (x, y pairs) along an elliptic arc around (cx, cy) with radii rx and
// ry, from `start` degrees clockwise (y grows downwards) over `sweep` degrees
// (negative: anticlockwise; at most one turn), so that no chord strays more
// than `tolerance` from the curve. Both end points are exact. Empty for a
// radius that is not positive or for any input that is not finite.
std::vector<double> arcPoints(double cx, double cy, double rx, double ry, double start,
                              double sweep, double tolerance);
// The outline of the rectangle (x0, y0)-(x1, y1) with corners of radius r,
// clockwise from the top of the left edge, as an open list of points (the
// figure closes back to the first). A radius of at most 0.5 gives the four
// corners. Empty when any input is not finite.
std::vector<double> roundedRectPoints(double x0, double y0, double x1, double y1, double r,
                                      double tolerance);
// The closed cardinal spline through the points (x, y pairs) with the
// tension, as GDI+ draws a closed curve: from each point to the next a cubic
// Bezier whose inner control points lie tension / 3 of the neighbours'
// distance along the tangent. Flattened so that no chord strays more than
// `tolerance` (at least 1e-3), with a bounded number of points whatever the
// scale; an open list (the figure closes back to the first). Empty for fewer
// than three points or any value that is not finite.
std::vector<double> closedCurvePoints(std::span<const double> points, double tension,
                                      double tolerance);

// GdiplusStartup (version 1) once per process; false when it failed.
bool startGdiplus();

}  // namespace tarro
