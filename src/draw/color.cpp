#include "draw/color.h"

#include <algorithm>

namespace tarro {

uint32_t argb(rgb c, double opacity) {
  // NaN compares false everywhere; treat it as fully transparent.
  double a = opacity == opacity ? std::clamp(opacity * 255.0, 0.0, 255.0) : 0.0;
  return uint32_t(a) << 24 | uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | uint32_t(c.blue);
}

}  // namespace tarro
