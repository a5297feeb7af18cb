#pragma once
// The 32-bit top-down DIB section in its own memory device context: the back
// buffer, the artwork buffer, a control's scratch buffer, the preview image.
// Windows-only.
#include <cstdint>
#include <optional>
#include <span>

#include "draw/image.h"
#include "draw/painter.h"

namespace tarro {

class dib {
 public:
  dib() = default;
  dib(dib&& other) noexcept;
  dib& operator=(dib&& other) noexcept;
  dib(const dib&) = delete;
  dib& operator=(const dib&) = delete;
  ~dib() { free(); }

  // Selects the old bitmap back, then deletes the bitmap and the context.
  // Safe to call more than once; the destructor calls it too.
  void free();
  // Rows of 4*w bytes, top row first; each pixel blue, green, red, fourth byte.
  std::span<uint8_t> pixels() const;

  void* dc = nullptr;   // HDC
  void* bmp = nullptr;  // HBITMAP
  void* old = nullptr;  // HGDIOBJ selected before bmp
  int w = 0;
  int h = 0;
  uint8_t* bits = nullptr;
};

// The pixels as an opaque RGBA image (the fourth byte is not kept).
Image imageOf(const dib& d);

// Nothing when the system cannot make the bitmap (or w or h is below 1).
std::optional<dib> newDIB(int w, int h);

// A painter on the dib: its context and the drawer's caches for text, its
// pixels for the canvas's fills, unlimited. (The system's own description of a DIB section does not
// reliably say which way up its rows run, Wine reports a top-down one as
// bottom-up: the pixels travel with the painter instead.)
painter painterOn(const dib& d, TextCaches& cache, double s, double ox = 0, double oy = 0);

}  // namespace tarro
