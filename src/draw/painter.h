#pragma once
// The painter couples a device context with the logical-to-device mapping
// (scale and origin) of the 980 x 620 design space. Text is drawn through
// its methods; shapes through a canvas made from it (draw/canvas.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "draw/color.h"
#include "draw/raster.h"

namespace tarro {

class TextCaches;

// A device-pixel rectangle, the same layout as the system's RECT.
struct rect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  friend bool operator==(const rect&, const rect&) = default;
};

// Text style in logical units.
struct ts {
  double size = 0;     // em height
  int weight = 0;      // 400 regular, 600 semibold, 700 bold; 0 means 400
  bool head = false;   // heading: the condensed display face when it covers the text
  double spacing = 0;  // extra space after every character
  friend bool operator==(const ts&, const ts&) = default;
};

// DrawTextW format flags the panels use; txt always adds DT_NOPREFIX.
inline constexpr unsigned textLeft = 36;    // DT_SINGLELINE | DT_VCENTER
inline constexpr unsigned textCenter = 37;  // ... | DT_CENTER
inline constexpr unsigned textRight = 38;   // ... | DT_RIGHT

inline constexpr std::string_view headFace = "Bahnschrift";
inline constexpr std::string_view bodyFace = "Segoe UI";

// Device pixels: halves rounded away from zero, saturated to the int32
// range (NaN gives the lowest value).
int32_t roundedPixels(double v);

// The pixel heights a font is made in: a size outside (a NaN, or one
// of a million pixels) is brought to the nearest end, never made.
inline constexpr int minFontPixels = 1;
inline constexpr int maxFontPixels = 2048;

struct painter {
  void* dc = nullptr;  // HDC
  double s = 1;        // device pixels per logical unit
  double ox = 0;       // logical x at device x 0
  double oy = 0;       // logical y at device y 0
  // The pixels behind dc, which the canvas fills straight into, and the part
  // of them this drawing may change (its limit: the clip of a frame composed
  // again in pieces, which must be the clip GDI's texts get from dc too).
  // Without pixels a canvas fills nothing.
  PixelTarget target;
  // The fonts, face decisions, wraps and widths of the drawer this painter
  // draws for (draw/text_caches.h); every text operation below needs them.
  TextCaches* cache = nullptr;

  // Logical rectangle to device pixels, halves rounded away from zero.
  tarro::rect rect(double x0, double y0, double x1, double y1) const;

  // The text operations below are Windows-only (GDI).

  // headFace when t.head is set and that face covers every character of
  // the text, else bodyFace. Decided once per heading text.
  std::string_view face(std::string_view text, const ts& t) const;
  // Selects the text's font and returns the previous one (an HFONT).
  void* selectFont(std::string_view text, const ts& t) const;
  void spacing(const ts& t) const;
  void txt(std::string_view text, double x0, double y0, double x1, double y1, const ts& t, rgb c,
           unsigned flags) const;
  // Logical width on one line, letter spacing included.
  double w(std::string_view text, const ts& t) const;
  // The text if it fits, else the longest shortened copy ending in "…" that
  // fits, at worst "…".
  std::string fit(std::string_view text, const ts& t, double width) const;
  // Greedy word wrap into at most `lines` lines (0: no limit), each fitted;
  // cached per text, style, width, scale and limit.
  std::vector<std::string> wrap(std::string_view text, const ts& t, double width, int lines) const;
};

}  // namespace tarro
