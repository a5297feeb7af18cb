// The background buffer: rebuilt only for a new size, copied into the DIB in
// its byte order, and kept as pictures in the build tree for people to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <tuple>

#include "base/assets.h"
#include "draw/artwork.h"
#include "draw/background.h"
#include "draw/dib.h"
#include "draw/png.h"
#include "support/artefacts.h"
#include "support/temp_dir.h"

namespace tarro {
namespace {

Image fromDib(const dib& d) {
  Image img(d.w, d.h);
  for (size_t i = 0; i < img.px.size(); i += 4) {
    img.px[i] = d.bits[i + 2];
    img.px[i + 1] = d.bits[i + 1];
    img.px[i + 2] = d.bits[i];
    img.px[i + 3] = d.bits[i + 3];
  }
  return img;
}

TEST(Background, BuildsOncePerSizeInDibOrder) {
  Background background;
  background.load(0, 620);
  EXPECT_EQ(background.buffer(), nullptr);

  // The first size was built ahead for exactly that size, the second ahead
  // for another: either way the buffer holds the picture of its own size.
  for (auto [w, h, aheadW] : {std::tuple{980, 620, 980}, std::tuple{1960, 1240, 640}}) {
    SCOPED_TRACE(w);
    background.prepare(aheadW, aheadW * 620 / 980);
    background.load(w, h);
    const dib* art = background.buffer();
    ASSERT_NE(art, nullptr);
    ASSERT_EQ(art->w, w);
    ASSERT_EQ(art->h, h);
    Image got = fromDib(*art);
    // The DIB holds the composed picture, swapped to blue-green-red, fourth byte 255;
    // the logo scaled from the full picture, whether or not a scaled copy was used.
    decodeArt();
    Image want = composeBase(w, h, backdropArt(), logoArt());
    for (size_t i = 3; i < want.px.size(); i += 4) want.px[i] = 255;
    EXPECT_EQ(got.px, want.px);

    const uint8_t* bits = art->bits;
    background.load(w, h);
    EXPECT_EQ(background.buffer()->bits, bits) << "same size rebuilt";
    background.load(-1, h);
    EXPECT_EQ(background.buffer()->bits, bits);

    test::writeFile(test::artefactDir() /
                        ("background-" + std::to_string(w) + "x" + std::to_string(h) + ".png"),
                    encodePNG(got));
  }
  background.release();
  EXPECT_EQ(background.buffer(), nullptr);

  // The seasonal backdrop only shows in autumn; keep its look at hand too.
  if (auto hollow = decodePNG(embeddedAsset("hollow.png"))) {
    decodeArt();
    test::writeFile(test::artefactDir() / "background-hollow-980x620.png",
                    encodePNG(composeBase(980, 620, &*hollow, logoArt())));
  }
}

}  // namespace
}  // namespace tarro
