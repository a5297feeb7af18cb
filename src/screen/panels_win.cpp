// What every panel uses to draw a text.
#include "screen/panels.h"

namespace tarro {

void put(const ScreenPainter& p, std::string_view text, double x0, double y0, double x1, double y1,
         const ts& t, rgb c, unsigned flags) {
  p.txt(text, x0, y0, x1, y1, t, c, flags);
  if (p.record.texts) {
    p.record.texts->push_back({std::string(text), x0, y0, x1, y1, p.w(text, t), flags});
  }
}

}  // namespace tarro
