#include <windows.h>
// GDI+'s headers need what the lean Windows header leaves out: the COM
// property types and the min and max that NOMINMAX hides.
#include <objidl.h>

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <cmath>
#include <vector>

#include "draw/canvas.h"
#include "draw/raster.h"

namespace tarro {

namespace {

namespace gp = Gdiplus::DllExports;
using Gdiplus::GpGraphics;
using Gdiplus::GpPen;
using Gdiplus::GpPointF;

GpGraphics* graphics(void* g) { return static_cast<GpGraphics*>(g); }

}  // namespace

canvas::canvas(const painter& p) : dc(p.dc), s(p.s), ox(p.ox), oy(p.oy), target(p.target) {
  // The limit is the painter's, not read back from the context: the fills
  // need no GDI+, and must keep to it whether or not GDI+ comes up. A
  // painter without a context only fills: no graphics is made for it.
  if (!dc) return;
  GpGraphics* created = nullptr;
  if (gp::GdipCreateFromHDC(static_cast<HDC>(dc), &created) != Gdiplus::Ok) return;
  g = created;
  gp::GdipSetSmoothingMode(created, Gdiplus::SmoothingModeAntiAlias);
  gp::GdipSetPixelOffsetMode(created, Gdiplus::PixelOffsetModeHalf);
  if (target.limited()) {
    const int x0 = std::max(target.limitX0, 0), y0 = std::max(target.limitY0, 0);
    const int x1 = std::min(target.limitX1, target.w), y1 = std::min(target.limitY1, target.h);
    gp::GdipSetClipRectI(created, x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0),
                         Gdiplus::CombineModeReplace);
  }
}

void canvas::close() {
  if (g) gp::GdipDeleteGraphics(graphics(g));
  g = nullptr;
  target = {};
}

namespace {

// How far a flattened curve may stray from the true one, in device pixels:
// below what anti-aliasing shows.
constexpr double curveTolerance = 0.1;

// Logical x, y pairs to device pixels; an odd trailing value is dropped.
std::vector<double> toDevice(const canvas& c, std::span<const double> pts) {
  std::vector<double> out;
  out.reserve(pts.size());
  for (size_t i = 0; i + 1 < pts.size(); i += 2) {
    out.insert(out.end(), {(pts[i] - c.ox) * c.s, (pts[i + 1] - c.oy) * c.s});
  }
  return out;
}

std::vector<GpPointF> gdiplusPoints(const std::vector<double>& xy) {
  std::vector<GpPointF> out;
  out.reserve(xy.size() / 2);
  for (size_t i = 0; i + 1 < xy.size(); i += 2)
    out.push_back(GpPointF(float(xy[i]), float(xy[i + 1])));
  return out;
}

GpPen* newPen(uint32_t colour, double width) {
  GpPen* pen = nullptr;
  if (gp::GdipCreatePen1(colour, float(width), Gdiplus::UnitPixel, &pen) != Gdiplus::Ok) {
    return nullptr;
  }
  return pen;
}

// A rounded rectangle's outline in device pixels.
std::vector<double> deviceRoundedRect(const canvas& c, double x0, double y0, double x1, double y1,
                                      double r) {
  return roundedRectPoints((x0 - c.ox) * c.s, (y0 - c.oy) * c.s, (x1 - c.ox) * c.s,
                           (y1 - c.oy) * c.s, r * c.s, curveTolerance);
}

std::vector<double> reversedPoints(const std::vector<double>& xy) {
  std::vector<double> out;
  out.reserve(xy.size());
  for (size_t i = xy.size() / 2; i-- > 0;) {
    out.push_back(xy[2 * i]);
    out.push_back(xy[2 * i + 1]);
  }
  return out;
}

}  // namespace

bool canvas::rasterFill(std::span<const std::vector<double>> outlines, uint32_t from, uint32_t to,
                        double x0, double y0, double x1, double y1) const {
  if (!target.bits) return false;
  // What GDI and GDI+ drew before must be in the pixels before they are blended over.
  if (g) gp::GdipFlush(graphics(g), Gdiplus::FlushIntentionSync);
  GdiFlush();
  const Paint paint{from, to, (x0 - ox) * s, (y0 - oy) * s, (x1 - ox) * s, (y1 - oy) * s};
  if (clipOutline.empty()) {
    fillOutlines(target, outlines, paint);
  } else {
    fillOutlines(target, outlines, paint, {&clipOutline, 1});
  }
  return true;
}

void canvas::fill(double x0, double y0, double x1, double y1, double r, uint32_t top,
                  uint32_t bottom) const {
  // The ramp starts half a unit outside each edge, so both edge rows lie
  // inside it rather than on the wrapped flip.
  const std::vector<double> outline = deviceRoundedRect(*this, x0, y0, x1, y1, r);
  rasterFill({&outline, 1}, top, bottom, x0, y0 - 0.5, x0, y1 + 0.5);
}

void canvas::fillH(double x0, double y0, double x1, double y1, double r, uint32_t left,
                   uint32_t right) const {
  const std::vector<double> outline = deviceRoundedRect(*this, x0, y0, x1, y1, r);
  rasterFill({&outline, 1}, left, right, x0 - 0.5, y0, x1 + 0.5, y0);
}

void canvas::stroke(double x0, double y0, double x1, double y1, double r, double width,
                    uint32_t c) const {
  // The line lies inside the rectangle, drawn as a ring: its outer edge runs
  // along the rectangle with the centre line's radius plus half a width, its
  // inner edge a width inside with that radius less half a width, running
  // the other way (so a pixel both edges cross gets the band's share, not
  // the sum of both). A centre line with square corners keeps square edges
  // (as a mitred join would).
  const double half = width / 2;
  const double centre = r - half;
  const bool square = centre * s <= 0.5;
  std::vector<std::vector<double>> ring{
      deviceRoundedRect(*this, x0, y0, x1, y1, square ? 0 : centre + half)};
  if (x1 - x0 > 2 * width && y1 - y0 > 2 * width) {
    ring.push_back(reversedPoints(deviceRoundedRect(*this, x0 + width, y0 + width, x1 - width,
                                                    y1 - width, square ? 0 : centre - half)));
  }
  rasterFill(ring, c, c, 0, 0, 0, 0);
}

void canvas::glow(rgb c, double x0, double y0, double x1, double y1, double r, double opacity,
                  double spread) const {
  for (const GlowLayer& layer : glowLayers(opacity, spread)) {
    uint32_t colour = argb(c, layer.opacity);
    double d = layer.grow;
    fill(x0 - d, y0 - d, x1 + d, y1 + d, r + d, colour, colour);
  }
}

void canvas::circle(double cx, double cy, double radius, uint32_t c) const {
  const double R = radius * s;
  const std::vector<double> outline =
      arcPoints((cx - ox) * s, (cy - oy) * s, R, R, 0, 360, curveTolerance);
  rasterFill({&outline, 1}, c, c, 0, 0, 0, 0);
}

void canvas::poly(uint32_t c, std::span<const double> points) const {
  const std::vector<double> outline = toDevice(*this, points);
  if (outline.size() < 6) return;
  rasterFill({&outline, 1}, c, c, 0, 0, 0, 0);
}

void canvas::curve(uint32_t c, std::span<const double> points, double tension) const {
  const std::vector<double> outline =
      closedCurvePoints(toDevice(*this, points), tension, curveTolerance);
  if (outline.size() < 6) return;
  rasterFill({&outline, 1}, c, c, 0, 0, 0, 0);
}

void canvas::line(uint32_t c, std::span<const double> points, double width) const {
  std::vector<GpPointF> pts = gdiplusPoints(toDevice(*this, points));
  if (pts.size() < 2) return;
  GpPen* pen = newPen(c, width * s);
  if (!pen) return;
  gp::GdipSetPenLineJoin(pen, Gdiplus::LineJoinRound);
  gp::GdipSetPenStartCap(pen, Gdiplus::LineCapRound);
  gp::GdipSetPenEndCap(pen, Gdiplus::LineCapRound);
  // Separate segments: the round caps overlap at each inner point, so the
  // corners come out rounded.
  for (size_t i = 0; g && i + 1 < pts.size(); ++i) {
    gp::GdipDrawLine(graphics(g), pen, pts[i].X, pts[i].Y, pts[i + 1].X, pts[i + 1].Y);
  }
  gp::GdipDeletePen(pen);
}

void canvas::arc(uint32_t c, double cx, double cy, double radius, double start, double sweep,
                 double width) const {
  const double R = radius * s;
  std::vector<GpPointF> pts =
      gdiplusPoints(arcPoints((cx - ox) * s, (cy - oy) * s, R, R, start, sweep, curveTolerance));
  if (pts.size() < 2) return;
  GpPen* pen = newPen(c, width * s);
  if (!pen) return;
  if (g && std::abs(sweep) >= 360) {
    pts.pop_back();  // the first point again
    gp::GdipDrawPolygon(graphics(g), pen, pts.data(), int(pts.size()));
  } else if (g) {
    gp::GdipSetPenStartCap(pen, Gdiplus::LineCapRound);
    gp::GdipSetPenEndCap(pen, Gdiplus::LineCapRound);
    gp::GdipDrawLines(graphics(g), pen, pts.data(), int(pts.size()));
  }
  gp::GdipDeletePen(pen);
}

void canvas::ellipse(uint32_t c, double x0, double y0, double x1, double y1, double width) const {
  std::vector<GpPointF> pts =
      gdiplusPoints(arcPoints((x0 + x1) / 2 * s - ox * s, (y0 + y1) / 2 * s - oy * s,
                              (x1 - x0) / 2 * s, (y1 - y0) / 2 * s, 0, 360, curveTolerance));
  if (pts.size() < 3) return;
  pts.pop_back();
  GpPen* pen = newPen(c, width * s);
  if (!pen) return;
  if (g) gp::GdipDrawPolygon(graphics(g), pen, pts.data(), int(pts.size()));
  gp::GdipDeletePen(pen);
}

void canvas::clip(double x0, double y0, double x1, double y1, double r) const {
  clipOutline = deviceRoundedRect(*this, x0, y0, x1, y1, r);
}

void canvas::unclip() const { clipOutline.clear(); }

bool startGdiplus() {
  static bool started = [] {
    Gdiplus::GdiplusStartupInput input;
    input.GdiplusVersion = 1;
    ULONG_PTR token = 0;
    // Never shut down: the graphics system lives as long as the process.
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }();
  return started;
}

}  // namespace tarro
