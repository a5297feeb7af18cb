#pragma once
// Colours as the screen states them: rgb records for GDI text, 32-bit ARGB
// values for the GDI+ canvas, and the shared palette.
#include <cstdint>

namespace tarro {

struct rgb {
  uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const rgb&, const rgb&) = default;
};

// alpha<<24 | red<<16 | green<<8 | blue; the opacity is clamped to 0..1 and
// truncated, so 0.5 gives 127 and 0.72 gives 183.
uint32_t argb(rgb c, double opacity);

// GDI's byte order: red | green<<8 | blue<<16.
constexpr uint32_t colorRef(rgb c) {
  return uint32_t(c.red) | uint32_t(c.green) << 8 | uint32_t(c.blue) << 16;
}

inline constexpr rgb gold{240, 198, 110};
inline constexpr rgb snow{239, 246, 252};
inline constexpr rgb frost{232, 237, 243};
inline constexpr rgb mist{182, 193, 206};
inline constexpr rgb slate{154, 167, 182};
inline constexpr rgb steel{125, 138, 153};
inline constexpr rgb edge{42, 53, 66};
inline constexpr rgb night{14, 19, 26};
inline constexpr rgb dusk{21, 28, 37};
inline constexpr rgb cyan{79, 208, 255};
inline constexpr rgb sky{127, 215, 255};
inline constexpr rgb green{76, 217, 140};
inline constexpr rgb coral{255, 138, 110};
inline constexpr rgb abyss{4, 18, 28};
inline constexpr rgb black{0, 0, 0};

}  // namespace tarro
