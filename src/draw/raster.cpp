#include "draw/raster.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarro {

namespace {

struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

bool finite(std::span<const Outline> outlines) {
  return std::all_of(outlines.begin(), outlines.end(),
                     [](const Outline& o) { return allFinite(o); });
}

// The pixels the outlines can touch, within a w x h target.
Box bounds(std::span<const Outline> outlines, int w, int h) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  double minX = inf, minY = inf, maxX = -inf, maxY = -inf;
  for (const Outline& o : outlines) {
    if (o.size() < 6) continue;
    for (size_t i = 0; i + 1 < o.size(); i += 2) {
      minX = std::min(minX, o[i]);
      maxX = std::max(maxX, o[i]);
      minY = std::min(minY, o[i + 1]);
      maxY = std::max(maxY, o[i + 1]);
    }
  }
  if (minX > maxX) return {};
  // Clamped as doubles first: a far-away point must not overflow the int.
  auto clampTo = [](double v, int hi) { return static_cast<int>(std::clamp(v, 0.0, double(hi))); };
  return {clampTo(std::floor(minX), w), clampTo(std::floor(minY), h), clampTo(std::ceil(maxX), w),
          clampTo(std::ceil(maxY), h)};
}

// Coverage by signed-area accumulation: each edge adds to the cells of its
// rows the share of their area to its right, signed by its direction; a
// running sum along a row is then the winding over the cell, which the
// alternate rule folds: 0 and 2 are outside, 1 inside.
// Cells are box-relative; a row has two spare cells for edges on the right
// border.
// Only the rows [firstRow, endRow) of the box are kept: an edge still steps
// through every row above them, so the rows kept get exactly the values a
// whole box gives them.
class Coverage {
 public:
  Coverage(std::vector<float>& cells, const Box& box, int firstRow, int endRow)
      : a_(cells),
        x0_(box.x0),
        y0_(box.y0),
        w_(box.x1 - box.x0),
        h_(box.y1 - box.y0),
        r0_(std::clamp(firstRow, 0, h_)),
        r1_(std::clamp(endRow, r0_, h_)) {
    stride_ = size_t(w_) + 2;
    a_.assign(stride_ * size_t(r1_ - r0_), 0.0f);
  }

  void add(const Outline& o) {
    const size_t n = o.size() / 2;
    if (n < 3) return;
    for (size_t i = 0; i < n; ++i) {
      const size_t j = (i + 1) % n;
      edge(o[2 * i] - x0_, o[2 * i + 1] - y0_, o[2 * j] - x0_, o[2 * j + 1] - y0_);
    }
  }

  void finish() {
    for (int y = r0_; y < r1_; ++y) {
      float* row = &a_[size_t(y - r0_) * stride_];
      float sum = 0;
      for (int x = 0; x < w_; ++x) {
        sum += row[x];
        float a = std::fabs(sum);
        if (a > 1) {
          a = std::fmod(a, 2.0f);
          if (a > 1) a = 2 - a;
        }
        row[x] = a;
      }
    }
  }

  float at(int x, int y) const { return a_[size_t(y - r0_) * stride_ + size_t(x)]; }

 private:
  // Only the coverage to an edge's right matters, so a piece left of the box
  // counts as lying on its left border and a piece right of it on its right
  // border (whose cells are never read).
  void edge(double ax, double ay, double bx, double by) {
    if (ay == by) return;
    const double w = w_;
    // Where the edge crosses the borders, in order along it.
    double cuts[4] = {0, 1, 1, 1};
    int n = 1;
    for (double border : {0.0, w}) {
      if ((ax - border) * (bx - border) < 0) cuts[n++] = (border - ax) / (bx - ax);
    }
    if (n == 3 && cuts[2] < cuts[1]) std::swap(cuts[1], cuts[2]);
    cuts[n++] = 1;
    for (int k = 0; k + 1 < n; ++k) {
      const double t0 = cuts[k], t1 = cuts[k + 1];
      if (t1 <= t0) continue;
      // Each piece lies on one side of each border, so clamping its ends
      // moves a piece outside the box onto the border.
      // The ends themselves where the piece reaches them: no arithmetic on
      // far-away coordinates that could overflow.
      const double px = t0 == 0 ? ax : ax + (bx - ax) * t0, py = t0 == 0 ? ay : ay + (by - ay) * t0;
      const double qx = t1 == 1 ? bx : ax + (bx - ax) * t1, qy = t1 == 1 ? by : ay + (by - ay) * t1;
      line(std::clamp(px, 0.0, w), py, std::clamp(qx, 0.0, w), qy);
    }
  }

  void line(double px, double py, double qx, double qy) {
    // A border crossing between points of opposite huge coordinates
    // overflows on the way here: that edge is dropped (no outline the screen
    // draws comes near such values; the fill must only stay in the buffer).
    if (!std::isfinite(px + py + qx + qy) || py == qy) return;
    double dir = 1;
    if (py > qy) {
      std::swap(px, qx);
      std::swap(py, qy);
      dir = -1;
    }
    // Nothing of the piece lies within the box's rows.
    if (qy <= 0 || py >= h_) return;
    const double dxdy = (qx - px) / (qy - py);
    double x = px;
    if (py < 0) {
      x = std::clamp(x - py * dxdy, 0.0, double(w_));
      py = 0;
    }
    // Both ends are within the rows now, so the conversions below stay in
    // the int range whatever the outline's coordinates were.
    const int first = static_cast<int>(py);
    const int end = std::min(static_cast<int>(std::ceil(std::min(double(h_), qy))), r1_);
    for (int y = first; y < end; ++y) {
      const double dy = std::min(y + 1.0, qy) - std::max(double(y), py);
      // Clamped: rounding must not carry x outside the box's cells (nor a
      // slope of near infinity make it NaN).
      const double step = dxdy * dy;
      const double next = std::isfinite(step) ? std::clamp(x + step, 0.0, double(w_)) : x;
      if (y < r0_) {
        x = next;
        continue;
      }
      float* row = &a_[size_t(y - r0_) * stride_];
      const double d = dy * dir;
      const double lo = std::min(x, next), hi = std::max(x, next);
      const double loFloor = std::floor(lo), hiCeil = std::ceil(hi);
      const int loCell = static_cast<int>(loFloor), hiCell = static_cast<int>(hiCeil);
      if (hiCell <= loCell + 1) {
        const double share = 0.5 * (x + next) - loFloor;
        row[loCell] += float(d - d * share);
        row[loCell + 1] += float(d * share);
      } else {
        const double s = 1 / (hi - lo);
        const double loFrac = lo - loFloor;
        const double a0 = 0.5 * s * (1 - loFrac) * (1 - loFrac);
        const double hiFrac = hi - hiCeil + 1;
        const double am = 0.5 * s * hiFrac * hiFrac;
        row[loCell] += float(d * a0);
        if (hiCell == loCell + 2) {
          row[loCell + 1] += float(d * (1 - a0 - am));
        } else {
          const double a1 = s * (1.5 - loFrac);
          row[loCell + 1] += float(d * (a1 - a0));
          for (int c = loCell + 2; c < hiCell - 1; ++c) row[c] += float(d * s);
          const double a2 = a1 + (hiCell - loCell - 3) * s;
          row[hiCell - 1] += float(d * (1 - a2 - am));
        }
        row[hiCell] += float(d * am);
      }
      x = next;
    }
  }

  std::vector<float>& a_;
  int x0_, y0_, w_, h_;
  int r0_, r1_;
  size_t stride_ = 0;
};

struct Colour {
  float a, r, g, b;
};

Colour unpack(uint32_t c) {
  return {float(c >> 24), float((c >> 16) & 0xFF), float((c >> 8) & 0xFF), float(c & 0xFF)};
}

// Blends one straight-alpha colour over a pixel with the given weight.
void blend(uint8_t* px, const Colour& c, float weight) {
  const float a = c.a / 255.0f * weight;
  if (a <= 0) return;
  const float keep = 1 - a;
  px[0] = static_cast<uint8_t>(c.b * a + px[0] * keep + 0.5f);
  px[1] = static_cast<uint8_t>(c.g * a + px[1] * keep + 0.5f);
  px[2] = static_cast<uint8_t>(c.r * a + px[2] * keep + 0.5f);
  px[3] = static_cast<uint8_t>(255 * a + px[3] * keep + 0.5f);
}

}  // namespace

bool allFinite(std::span<const double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

void fillOutlines(const PixelTarget& target, std::span<const Outline> shape, const Paint& paint,
                  std::span<const Outline> clip) {
  if (!target.bits || target.w < 1 || target.h < 1 || !finite(shape) || !finite(clip)) return;
  Box box = bounds(shape, target.w, target.h);
  if (!clip.empty()) {
    const Box c = bounds(clip, target.w, target.h);
    box = {std::max(box.x0, c.x0), std::max(box.y0, c.y0), std::min(box.x1, c.x1),
           std::min(box.y1, c.y1)};
  }
  if (box.empty()) return;
  const int writeX0 = std::max(box.x0, target.limitX0), writeX1 = std::min(box.x1, target.limitX1);
  const int writeY0 = std::max(box.y0, target.limitY0), writeY1 = std::min(box.y1, target.limitY1);
  // Nothing to write: the coverage is not worth working out.
  if (writeX1 <= writeX0 || writeY1 <= writeY0) return;

  // Kept between fills: most frames fill the same few shapes.
  thread_local std::vector<float> shapeCells, clipCells;
  const int firstRow = writeY0 - box.y0, endRow = writeY1 - box.y0;
  Coverage cover(shapeCells, box, firstRow, endRow);
  for (const Outline& o : shape) cover.add(o);
  cover.finish();
  Coverage clipCover(clipCells, clip.empty() ? Box{} : box, firstRow, endRow);
  if (!clip.empty()) {
    for (const Outline& o : clip) clipCover.add(o);
    clipCover.finish();
  }

  const Colour from = unpack(paint.from), to = unpack(paint.to);
  const double dx = paint.x1 - paint.x0, dy = paint.y1 - paint.y0;
  const double length2 = dx * dx + dy * dy;
  // A ramp with no length, or one whose arithmetic would overflow, is drawn
  // in its first colour.
  const bool solid = paint.from == paint.to || !(length2 > 0) || !std::isfinite(length2) ||
                     !std::isfinite(paint.x0) || !std::isfinite(paint.y0);
  for (int y = writeY0; y < writeY1; ++y) {
    uint8_t* px = target.bits + (size_t(y) * size_t(target.w) + size_t(writeX0)) * 4;
    for (int x = writeX0; x < writeX1; ++x, px += 4) {
      float weight = cover.at(x - box.x0, y - box.y0);
      if (!clip.empty()) weight *= clipCover.at(x - box.x0, y - box.y0);
      if (weight <= 0) continue;
      if (solid) {
        blend(px, from, weight);
        continue;
      }
      // Where the pixel's centre falls along the ramp, mirrored beyond its ends.
      double t = ((x + 0.5 - paint.x0) * dx + (y + 0.5 - paint.y0) * dy) / length2;
      t = std::isfinite(t) ? std::fmod(std::fabs(t), 2.0) : 0;
      if (t > 1) t = 2 - t;
      const float u = float(t);
      const Colour c{from.a + (to.a - from.a) * u, from.r + (to.r - from.r) * u,
                     from.g + (to.g - from.g) * u, from.b + (to.b - from.b) * u};
      blend(px, c, weight);
    }
  }
}

}  // namespace tarro
