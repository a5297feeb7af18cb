#include "window/icon.h"

#include <cstdint>

namespace tarro {

namespace {

uint32_t little(std::string_view b, size_t at, size_t bytes) {
  uint32_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v |= uint32_t(static_cast<uint8_t>(b[at + i])) << (8 * i);
  return v;
}

}  // namespace

std::string_view iconImage(std::string_view ico) {
  if (ico.size() < 6) return {};
  const size_t count = little(ico, 4, 2);
  int bestWidth = -1;
  size_t best = 0;
  for (size_t i = 0; i < count && 6 + 16 * (i + 1) <= ico.size(); ++i) {
    const size_t entry = 6 + 16 * i;
    int width = static_cast<uint8_t>(ico[entry]);
    if (width == 0) width = 256;
    if (width <= 64 && width > bestWidth) {
      bestWidth = width;
      best = entry;
    }
  }
  if (bestWidth < 0) return {};
  const uint64_t size = little(ico, best + 8, 4);
  const uint64_t offset = little(ico, best + 12, 4);
  if (size == 0 || ico.size() < offset + size) return {};
  return ico.substr(offset, size);
}

}  // namespace tarro
