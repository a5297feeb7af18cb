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
#include "draw/dib.h"
#include "draw/raster.h"

namespace tarro {

namespace {

namespace gp = Gdiplus::DllExports;
using Gdiplus::GpBrush;
using Gdiplus::GpGraphics;
using Gdiplus::GpPath;
using Gdiplus::GpPen;
using Gdiplus::GpPointF;
using Gdiplus::GpSolidFill;

GpGraphics* graphics(void* g) { return static_cast<GpGraphics*>(g); }

}  // namespace

canvas::canvas(const painter& p) : dc(p.dc), s(p.s), ox(p.ox), oy(p.oy) {
  const DibPixels target = dibPixelsOf(dc);
  pixels = target.bits;
  pixelW = target.w;
  pixelH = target.h;
  GpGraphics* created = nullptr;
  if (gp::GdipCreateFromHDC(static_cast<HDC>(dc), &created) != Gdiplus::Ok) return;
  g = created;
  gp::GdipSetSmoothingMode(created, Gdiplus::SmoothingModeAntiAlias);
  gp::GdipSetPixelOffsetMode(created, Gdiplus::PixelOffsetModeHalf);
}

void canvas::close() {
  if (g) gp::GdipDeleteGraphics(graphics(g));
  g = nullptr;
}

namespace {

std::vector<GpPointF> mapPoints(const canvas& c, std::span<const double> pts) {
  std::vector<GpPointF> out;
  for (size_t i = 0; i + 1 < pts.size(); i += 2) {
    out.push_back(GpPointF(float((pts[i] - c.ox) * c.s), float((pts[i + 1] - c.oy) * c.s)));
  }
  return out;
}

GpPen* newPen(uint32_t colour, double width) {
  GpPen* pen = nullptr;
  if (gp::GdipCreatePen1(colour, float(width), Gdiplus::UnitPixel, &pen) != Gdiplus::Ok) {
    return nullptr;
  }
  return pen;
}

GpBrush* solid(uint32_t colour) {
  GpSolidFill* fill = nullptr;
  if (gp::GdipCreateSolidFill(colour, &fill) != Gdiplus::Ok) return nullptr;
  return fill;
}

}  // namespace

namespace {

// How far a flattened curve may stray from the true one, in device pixels:
// below what anti-aliasing shows.
constexpr double curveTolerance = 0.1;

std::vector<GpPointF> devicePoints(const std::vector<double>& xy) {
  std::vector<GpPointF> out;
  out.reserve(xy.size() / 2);
  for (size_t i = 0; i + 1 < xy.size(); i += 2)
    out.push_back(GpPointF(float(xy[i]), float(xy[i + 1])));
  return out;
}

}  // namespace

void* canvas::path(double x0, double y0, double x1, double y1, double r) const {
  std::vector<GpPointF> outline = devicePoints(roundedRectPoints(
      (x0 - ox) * s, (y0 - oy) * s, (x1 - ox) * s, (y1 - oy) * s, r * s, curveTolerance));
  if (outline.size() < 3) return nullptr;
  GpPath* p = nullptr;
  if (gp::GdipCreatePath(Gdiplus::FillModeAlternate, &p) != Gdiplus::Ok) return nullptr;
  gp::GdipAddPathLine2(p, outline.data(), int(outline.size()));
  gp::GdipClosePathFigure(p);
  return p;
}

void* canvas::brush(uint32_t c1, uint32_t c2, double x0, double y0, double x1, double y1) const {
  if (c1 == c2) return solid(c1);
  GpPointF p1(float((x0 - ox) * s), float((y0 - oy) * s));
  GpPointF p2(float((x1 - ox) * s), float((y1 - oy) * s));
  Gdiplus::GpLineGradient* gradient = nullptr;
  if (gp::GdipCreateLineBrush(&p1, &p2, c1, c2, Gdiplus::WrapModeTileFlipXY, &gradient) !=
      Gdiplus::Ok) {
    return nullptr;
  }
  return gradient;
}

void canvas::fillPath(void* p, void* b) const {
  if (g && p && b) gp::GdipFillPath(graphics(g), static_cast<GpBrush*>(b), static_cast<GpPath*>(p));
  if (b) gp::GdipDeleteBrush(static_cast<GpBrush*>(b));
  if (p) gp::GdipDeletePath(static_cast<GpPath*>(p));
}

bool canvas::rasterFill(std::span<const std::vector<double>> outlines, uint32_t from, uint32_t to,
                        double x0, double y0, double x1, double y1) const {
  if (!pixels) return false;
  // What GDI and GDI+ drew before must be in the pixels before they are blended over.
  if (g) gp::GdipFlush(graphics(g), Gdiplus::FlushIntentionSync);
  GdiFlush();
  const PixelTarget target{static_cast<uint8_t*>(pixels), pixelW, pixelH};
  const Paint paint{from, to, (x0 - ox) * s, (y0 - oy) * s, (x1 - ox) * s, (y1 - oy) * s};
  if (clipOutline.empty()) {
    fillOutlines(target, outlines, paint);
  } else {
    fillOutlines(target, outlines, paint, {&clipOutline, 1});
  }
  return true;
}

namespace {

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

void canvas::fill(double x0, double y0, double x1, double y1, double r, uint32_t top,
                  uint32_t bottom) const {
  // The ramp starts half a unit outside each edge, so both edge rows lie
  // inside it rather than on the wrapped flip.
  const std::vector<double> outline = deviceRoundedRect(*this, x0, y0, x1, y1, r);
  if (rasterFill({&outline, 1}, top, bottom, x0, y0 - 0.5, x0, y1 + 0.5)) return;
  fillPath(path(x0, y0, x1, y1, r), brush(top, bottom, x0, y0 - 0.5, x0, y1 + 0.5));
}

void canvas::fillH(double x0, double y0, double x1, double y1, double r, uint32_t left,
                   uint32_t right) const {
  const std::vector<double> outline = deviceRoundedRect(*this, x0, y0, x1, y1, r);
  if (rasterFill({&outline, 1}, left, right, x0 - 0.5, y0, x1 + 0.5, y0)) return;
  fillPath(path(x0, y0, x1, y1, r), brush(left, right, x0 - 0.5, y0, x1 + 0.5, y0));
}

void canvas::stroke(double x0, double y0, double x1, double y1, double r, double width,
                    uint32_t c) const {
  // Centred half a width inside, so the outer edge of the line lies on the
  // rectangle and the outline never spills outside its shape.
  double half = width / 2;
  if (pixels) {
    // The same line as a ring: the pen's outer edge runs along the
    // rectangle with the centre line's radius plus half a width, its inner
    // edge a width inside with that radius less half a width. A centre line
    // with square corners (GDI+ joins them mitred) keeps square edges.
    const double centre = r - half;
    const bool square = centre * s <= 0.5;
    std::vector<std::vector<double>> ring{
        deviceRoundedRect(*this, x0, y0, x1, y1, square ? 0 : centre + half)};
    if (x1 - x0 > 2 * width && y1 - y0 > 2 * width) {
      ring.push_back(reversedPoints(deviceRoundedRect(*this, x0 + width, y0 + width, x1 - width,
                                                      y1 - width, square ? 0 : centre - half)));
    }
    rasterFill(ring, c, c, 0, 0, 0, 0);
    return;
  }
  GpPath* p = static_cast<GpPath*>(path(x0 + half, y0 + half, x1 - half, y1 - half, r - half));
  GpPen* pen = newPen(c, width * s);
  if (g && p && pen) gp::GdipDrawPath(graphics(g), pen, p);
  if (pen) gp::GdipDeletePen(pen);
  if (p) gp::GdipDeletePath(p);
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
  if (rasterFill({&outline, 1}, c, c, 0, 0, 0, 0)) return;
  GpBrush* b = solid(c);
  if (g && b) {
    gp::GdipFillEllipse(graphics(g), b, float((cx - radius - ox) * s),
                        float((cy - radius - oy) * s), float(2 * radius * s),
                        float(2 * radius * s));
  }
  if (b) gp::GdipDeleteBrush(b);
}

void canvas::poly(uint32_t c, std::span<const double> points) const {
  std::vector<double> outline;
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    outline.insert(outline.end(), {(points[i] - ox) * s, (points[i + 1] - oy) * s});
  }
  if (outline.size() < 6) return;
  if (rasterFill({&outline, 1}, c, c, 0, 0, 0, 0)) return;
  std::vector<GpPointF> pts = devicePoints(outline);
  GpBrush* b = solid(c);
  if (g && b) {
    gp::GdipFillPolygon(graphics(g), b, pts.data(), int(pts.size()), Gdiplus::FillModeAlternate);
  }
  if (b) gp::GdipDeleteBrush(b);
}

void canvas::curve(uint32_t c, std::span<const double> points, double tension) const {
  std::vector<GpPointF> pts = mapPoints(*this, points);
  if (pts.size() < 3) return;
  GpBrush* b = solid(c);
  if (g && b) {
    gp::GdipFillClosedCurve2(graphics(g), b, pts.data(), int(pts.size()), float(tension),
                             Gdiplus::FillModeAlternate);
  }
  if (b) gp::GdipDeleteBrush(b);
}

void canvas::line(uint32_t c, std::span<const double> points, double width) const {
  std::vector<GpPointF> pts = mapPoints(*this, points);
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
      devicePoints(arcPoints((cx - ox) * s, (cy - oy) * s, R, R, start, sweep, curveTolerance));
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
      devicePoints(arcPoints((x0 + x1) / 2 * s - ox * s, (y0 + y1) / 2 * s - oy * s,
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
  GpPath* p = static_cast<GpPath*>(path(x0, y0, x1, y1, r));
  if (g && p) gp::GdipSetClipPath(graphics(g), p, Gdiplus::CombineModeReplace);
  if (p) gp::GdipDeletePath(p);
}

void canvas::unclip() const {
  clipOutline.clear();
  if (g) gp::GdipResetClip(graphics(g));
}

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
