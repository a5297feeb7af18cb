// The window icon as the system draws it: over black it must show the
// premultiplied picture, over white the same plus the uncovered white, in
// red-green-blue order and the right way up. (Wine's own decode of the PNG
// image scaled it to stripes and a grey fringe.)
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

#include "base/assets.h"
#include "draw/dib.h"
#include "draw/image.h"
#include "draw/png.h"
#include "support/artefacts.h"
#include "support/temp_dir.h"
#include "window/icon.h"

namespace tarro {
namespace {

struct IconHandle {
  HICON h = static_cast<HICON>(nativeIcon());
  ~IconHandle() {
    if (h) DestroyIcon(h);
  }
};

// The icon drawn at its own size over an opaque grey level.
dib drawnOver(HICON icon, int size, uint8_t grey) {
  auto d = newDIB(size, size);
  EXPECT_TRUE(d);
  for (uint8_t& b : d->pixels()) b = grey;
  EXPECT_TRUE(DrawIconEx(static_cast<HDC>(d->dc), 0, 0, icon, size, size, 0, nullptr, DI_NORMAL));
  GdiFlush();
  return std::move(*d);
}

TEST(NativeIcon, DrawsTheEmbeddedPicture) {
  IconHandle icon;
  ASSERT_NE(icon.h, nullptr);
  ICONINFO parts{};
  ASSERT_TRUE(GetIconInfo(icon.h, &parts));
  BITMAP colour{};
  GetObjectW(parts.hbmColor, sizeof colour, &colour);
  DeleteObject(parts.hbmColor);
  DeleteObject(parts.hbmMask);
  EXPECT_EQ(colour.bmWidth, 32);
  EXPECT_EQ(colour.bmHeight, 32);

  auto picture = decodePNG(iconImage(embeddedAsset("icon.ico")));
  ASSERT_TRUE(picture);
  const Image want = resample(*picture, {0, 0, picture->w, picture->h}, 32, 32);
  const dib black = drawnOver(icon.h, 32, 0);
  const dib white = drawnOver(icon.h, 32, 255);
  int worst = 0, seeThrough = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const uint8_t* p = want.at(x, y);
      const uint8_t* b = black.bits + (size_t(y) * 32 + x) * 4;
      const uint8_t* w = white.bits + (size_t(y) * 32 + x) * 4;
      if (p[3] < 255) seeThrough += 1;
      for (int c = 0; c < 3; ++c) {
        // The DIB holds blue, green, red.
        worst = std::max(worst, std::abs(int(b[2 - c]) - int(p[c])));
        worst = std::max(worst, std::abs(int(w[2 - c]) - int(p[c] + 255 - p[3])));
      }
    }
  }
  // Over black, over white, and what it should be, side by side.
  Image shot(32 * 3, 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      for (int c = 0; c < 3; ++c) {
        shot.at(x, y)[c] = black.bits[(size_t(y) * 32 + x) * 4 + 2 - c];
        shot.at(x + 32, y)[c] = white.bits[(size_t(y) * 32 + x) * 4 + 2 - c];
        shot.at(x + 64, y)[c] = want.at(x, y)[c];
      }
    }
  }
  test::writeFile(test::artefactDir("window") / "icon-32.png", encodePNG(shot));
  EXPECT_GT(seeThrough, 0) << "the picture has transparent parts to check";
  EXPECT_LE(worst, 3);
}

}  // namespace
}  // namespace tarro
