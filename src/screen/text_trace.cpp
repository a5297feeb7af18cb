#include "screen/text_trace.h"

#include <algorithm>

namespace tarro {

namespace {
constexpr unsigned centred = 1, rightAligned = 2;
}

double DrawnText::inkLeft() const {
  const double shown = std::min(width, x1 - x0);
  if (flags & rightAligned) return x1 - shown;
  if (flags & centred) return (x0 + x1 - shown) / 2;
  return x0;
}

double DrawnText::inkRight() const { return inkLeft() + std::min(width, x1 - x0); }

}  // namespace tarro
