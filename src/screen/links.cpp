#include "screen/links.h"

namespace tarro {

std::string hitLink(const std::vector<linkArea>& areas, double x, double y) {
  for (auto it = areas.rbegin(); it != areas.rend(); ++it) {
    if (x >= it->x0 && x < it->x1 && y >= it->y0 && y < it->y1) return it->id;
  }
  return "";
}

}  // namespace tarro
