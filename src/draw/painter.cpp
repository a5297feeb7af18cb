#include "draw/painter.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace tarro {

namespace {

int32_t device(double v, double origin, double s) { return roundedPixels((v - origin) * s); }

}  // namespace

int32_t roundedPixels(double v) {
  // std::round takes halves away from zero: 2.5 -> 3, -2.5 -> -3. Clamped
  // first, since converting an out-of-range double is undefined.
  double d = std::round(v);
  if (!(d > -2147483648.0)) return INT32_MIN;
  if (d > 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(d);
}

rect painter::rect(double x0, double y0, double x1, double y1) const {
  return {device(x0, ox, s), device(y0, oy, s), device(x1, ox, s), device(y1, oy, s)};
}

}  // namespace tarro
