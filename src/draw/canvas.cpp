#include "draw/canvas.h"

namespace tarro {

std::array<GlowLayer, 7> glowLayers(double opacity, double spread) {
  std::array<GlowLayer, 7> layers{};
  for (int i = 7; i >= 1; --i) {
    double k = 1 - (i - 1) / 7.0;
    layers[7 - i] = {i * spread / 7, k * (opacity * k) / 2.2};
  }
  return layers;
}

}  // namespace tarro
