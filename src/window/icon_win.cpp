#include <windows.h>

#include <algorithm>
#include <vector>

#include "base/assets.h"
#include "draw/image.h"
#include "draw/png.h"
#include "window/icon.h"

namespace tarro {

namespace {

constexpr int iconSize = 32;

uint8_t unpremultiplied(unsigned c, unsigned alpha) {
  if (alpha == 0) return 0;
  return static_cast<uint8_t>(std::min(255u, (c * 255 + alpha / 2) / alpha));
}

// Wine hands a PNG icon image to its imaging component, whose first use
// costs about a tenth of a second before the window can appear; the
// launcher's own PNG decoder and box filter do the same in well under a
// millisecond.
HICON iconFromPNG(std::string_view png) {
  auto decoded = decodePNG(png);
  if (!decoded) return nullptr;
  // Scaled while premultiplied, so transparent pixels lend no colour to the edge.
  const Image img = resample(*decoded, {0, 0, decoded->w, decoded->h}, iconSize, iconSize);
  if (img.empty()) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = img.w;
  info.bmiHeader.biHeight = -img.h;  // top-down, like the decoded rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!colour || !bits) {
    if (colour) DeleteObject(colour);
    return nullptr;
  }
  // Icon bitmaps take the colours as stored, not premultiplied.
  auto* to = static_cast<uint8_t*>(bits);
  for (size_t i = 0; i < img.px.size(); i += 4) {
    const unsigned alpha = img.px[i + 3];
    to[i] = unpremultiplied(img.px[i + 2], alpha);
    to[i + 1] = unpremultiplied(img.px[i + 1], alpha);
    to[i + 2] = unpremultiplied(img.px[i], alpha);
    to[i + 3] = static_cast<uint8_t>(alpha);
  }
  // With an alpha channel the mask only has to exist; its rows are padded to 16 bits.
  std::vector<uint8_t> clear(size_t((img.w + 15) / 16 * 2) * size_t(img.h), 0);
  HBITMAP mask = CreateBitmap(img.w, img.h, 1, 1, clear.data());
  HICON icon = nullptr;
  if (mask) {
    ICONINFO parts{TRUE, 0, 0, mask, colour};
    icon = CreateIconIndirect(&parts);
    DeleteObject(mask);
  }
  DeleteObject(colour);
  return icon;
}

}  // namespace

void* nativeIcon() {
  std::string_view image = iconImage(embeddedAsset("icon.ico"));
  if (image.empty()) return nullptr;
  if (image.starts_with("\x89PNG\r\n\x1a\n")) return iconFromPNG(image);
  // The API takes a non-const pointer but only reads the bytes.
  auto* bytes = reinterpret_cast<PBYTE>(const_cast<char*>(image.data()));
  return CreateIconFromResourceEx(bytes, static_cast<DWORD>(image.size()), TRUE, 0x00030000,
                                  iconSize, iconSize, 0);
}

}  // namespace tarro
