/*
 * Ties a bitmap to the memory context it is selected into, so that drawing through the context and
 * writing through bits reach the same memory. newDIB returns a complete set or releases what it
 * had made. A move hands the handles over and empties the source, whose destructor then releases
 * nothing. painterOn only lends the handles and pointers, so the bitmap and the cache must outlive
 * the painter.
 */
#include <windows.h>

#include <utility>

#include "draw/dib.h"

namespace tarro {

dib::dib(dib&& other) noexcept
    : dc(std::exchange(other.dc, nullptr)),
      bmp(std::exchange(other.bmp, nullptr)),
      old(std::exchange(other.old, nullptr)),
      w(std::exchange(other.w, 0)),
      h(std::exchange(other.h, 0)),
      bits(std::exchange(other.bits, nullptr)) {}

// What this object held is freed first, or its handles would leak when overwritten; the self check
// keeps that from destroying the very bitmap being moved.
dib& dib::operator=(dib&& other) noexcept {
  if (this != &other) {
    free();
    dc = std::exchange(other.dc, nullptr);
    bmp = std::exchange(other.bmp, nullptr);
    old = std::exchange(other.old, nullptr);
    w = std::exchange(other.w, 0);
    h = std::exchange(other.h, 0);
    bits = std::exchange(other.bits, nullptr);
  }
  return *this;
}

void dib::free() {
  // The old bitmap goes back first: a context must never delete the bitmap
  // selected into it.
  if (dc && old) SelectObject(static_cast<HDC>(dc), static_cast<HGDIOBJ>(old));
  if (bmp) DeleteObject(static_cast<HGDIOBJ>(bmp));
  if (dc) DeleteDC(static_cast<HDC>(dc));
  dc = bmp = old = nullptr;
  bits = nullptr;
  w = h = 0;
}

std::span<uint8_t> dib::pixels() const {
  if (!bits) return {};
  // Rows of 32-bit pixels need no padding, so this covers the whole buffer.
  return {bits, size_t(w) * size_t(h) * 4};
}

Image imageOf(const dib& d) {
  Image image(d.w, d.h);
  const auto from = d.pixels();
  for (size_t i = 0; i + 3 < from.size(); i += 4) {
    image.px[i] = from[i + 2];
    image.px[i + 1] = from[i + 1];
    image.px[i + 2] = from[i];
    image.px[i + 3] = 255;
  }
  return image;
}

std::optional<dib> newDIB(int w, int h) {
  if (w < 1 || h < 1) return std::nullopt;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return std::nullopt;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // top-down: row 0 is the top row
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bmp || !bits) {
    if (bmp) DeleteObject(bmp);
    DeleteDC(dc);
    return std::nullopt;
  }
  dib d;
  d.dc = dc;
  d.bmp = bmp;
  // The context's own bitmap, kept because free has to select it back.
  d.old = SelectObject(dc, bmp);
  d.w = w;
  d.h = h;
  d.bits = static_cast<uint8_t*>(bits);
  return d;
}

painter painterOn(const dib& d, TextCaches& cache, double s, double ox, double oy) {
  painter p{d.dc, s, ox, oy};
  p.target = {d.bits, d.w, d.h};
  p.cache = &cache;
  return p;
}

}  // namespace tarro
