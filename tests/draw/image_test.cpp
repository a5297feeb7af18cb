#include "draw/image.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "base/assets.h"
#include "draw/artwork.h"
#include "draw/png.h"

// The test's own copy of stb, as the reference decoder and as a writer of
// pictures in every channel count.
#include "draw/stb_private.h"

namespace tarro {
namespace {

Image filled(int w, int h, std::array<uint8_t, 4> px) {
  Image img(w, h);
  for (size_t i = 0; i < img.px.size(); i += 4) std::copy(px.begin(), px.end(), &img.px[i]);
  return img;
}

std::array<uint8_t, 4> pixel(const Image& img, int x, int y) {
  const uint8_t* p = img.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

TEST(Resample, HalvingAveragesEachBlock) {
  Image src(4, 2);
  // Left block averages 25.25 -> 25; right block 2.5 rounds away from zero -> 3.
  const uint8_t values[2][4] = {{10, 20, 1, 2}, {30, 41, 3, 4}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      uint8_t v = values[y][x];
      std::array<uint8_t, 4> px{v, uint8_t(v * 2), uint8_t(255 - v), 255};
      std::copy(px.begin(), px.end(), src.at(x, y));
    }
  }
  Image out = resample(src, {0, 0, 4, 2}, 2, 1);
  ASSERT_EQ(out.w, 2);
  ASSERT_EQ(out.h, 1);
  // Second channel: 20,40,60,82 -> 50.5 -> 51; 2,4,6,8 -> 5.
  EXPECT_EQ(pixel(out, 0, 0), (std::array<uint8_t, 4>{25, 51, 230, 255}));
  EXPECT_EQ(pixel(out, 1, 0), (std::array<uint8_t, 4>{3, 5, 253, 255}));
}

TEST(Resample, SameSizeReturnsTheRegionAndNeverReadsOutsideIt) {
  Image src(5, 4);
  for (size_t i = 0; i < src.px.size(); ++i) src.px[i] = uint8_t(i * 7);
  Image out = resample(src, {1, 1, 4, 3}, 3, 2);
  ASSERT_EQ(out.w, 3);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(pixel(out, x, y), pixel(src, x + 1, y + 1));
  }

  // Growing a 2x1 region inside a red frame: the edges repeat, red never bleeds in.
  Image framed = filled(4, 3, {255, 0, 0, 255});
  std::copy_n(std::array<uint8_t, 4>{0, 0, 200, 255}.begin(), 4, framed.at(1, 1));
  std::copy_n(std::array<uint8_t, 4>{0, 100, 0, 255}.begin(), 4, framed.at(2, 1));
  Image grown = resample(framed, {1, 1, 3, 2}, 8, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(pixel(grown, x, y)[0], 0) << x << "," << y;
  }
  // The weights at pixel centres: column j samples 1 + j / 4 - 3 / 8, so the
  // middle columns take an eighth, three, five and seven eighths of the
  // right pixel (halves rounded up), and the outer two on each side repeat
  // an edge pixel.
  const std::array<uint8_t, 8> greens{0, 0, 13, 38, 63, 88, 100, 100};
  const std::array<uint8_t, 8> blues{200, 200, 175, 125, 75, 25, 0, 0};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(pixel(grown, x, y), (std::array<uint8_t, 4>{0, greens[x], blues[x], 255}))
          << x << "," << y;
    }
  }
}

TEST(Resample, TallPicturesComeOutWholeInEveryBandOfRows) {
  // Each source row has its own value; large pictures are resampled in bands
  // of rows on several cores, so a lost, doubled or shifted band shows here.
  Image src(3, 1201);
  auto value = [](int y) { return uint8_t(y * 37 % 251); };
  for (int y = 0; y < src.h; ++y) {
    for (int x = 0; x < src.w; ++x)
      std::copy_n(std::array<uint8_t, 4>{value(y), 0, 0, 255}.begin(), 4, src.at(x, y));
  }
  const Image same = resample(src, {0, 0, 3, 1200}, 3, 1200);
  const Image halved = resample(src, {0, 0, 3, 1200}, 3, 600);
  ASSERT_EQ(same.h, 1200);
  ASSERT_EQ(halved.h, 600);
  for (int y = 0; y < 1200; ++y) ASSERT_EQ(pixel(same, 2, y)[0], value(y)) << y;
  for (int y = 0; y < 600; ++y) {
    const int sum = value(2 * y) + value(2 * y + 1);
    ASSERT_EQ(pixel(halved, 1, y)[0], (sum + 1) / 2) << y;
  }
}

TEST(Resample, DegenerateInputsGiveEmptyImages) {
  Image src = filled(4, 4, {1, 2, 3, 4});
  EXPECT_TRUE(resample(src, {0, 0, 4, 4}, -3, 2).empty());
  EXPECT_TRUE(resample(src, {0, 0, 4, 4}, 2, 0).empty());
  EXPECT_TRUE(resample(src, {3, 0, 3, 4}, 2, 2).empty());
  EXPECT_TRUE(resample(src, {9, 9, 20, 20}, 2, 2).empty());
  EXPECT_TRUE(resample(Image(), {0, 0, 1, 1}, 2, 2).empty());
}

TEST(Grade, LeftColumnMovesTowardTheTargetTone) {
  // 98 wide: logical units are 0.1 px, so row 69 is logical y 690 (v = 1).
  Image img = filled(98, 70, {255, 255, 255, 77});
  gradeBackdrop(img);
  // 86 % of the way to (8, 11, 16) above logical y 360.
  EXPECT_EQ(pixel(img, 0, 0), (std::array<uint8_t, 4>{42, 45, 49, 77}));
  EXPECT_EQ(pixel(img, 0, 36), pixel(img, 0, 0));
  // 99.3 % at the bottom.
  EXPECT_EQ(pixel(img, 0, 69), (std::array<uint8_t, 4>{9, 12, 17, 77}));
  // The right edge keeps most of its colour at the top.
  EXPECT_GT(pixel(img, 97, 0)[0], 210);
}

// White graded at 98 wide: the horizontal amount falls from 0.86 at the left
// to 0.55 at 45 % and 0.157 in the last column; the vertical term adds up to
// 95 % more from logical y 360 (row 36) to 620 (row 62). Exact bytes.
TEST(Grade, RightHandAndVerticalRampsAtExactBytes) {
  Image img = filled(98, 70, {255, 255, 255, 77});
  gradeBackdrop(img);
  struct Case {
    int x, y;
    std::array<uint8_t, 4> want;
  } cases[] = {
      {97, 0, {216, 216, 217, 77}},   // the right edge, above the vertical ramp
      {49, 0, {128, 129, 132, 77}},   // half way across: past the bend at 45 %
      {44, 0, {118, 120, 123, 77}},   // just before the bend
      {0, 40, {37, 40, 44, 77}},      // logical y 400: v = 2 / 13
      {0, 49, {26, 28, 33, 77}},      // logical y 490: v = 1 / 2
      {97, 49, {117, 118, 121, 77}},  // the right edge half way down the ramp
      {97, 69, {18, 21, 26, 77}},     // the right edge below it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pixel(img, c.x, c.y), c.want) << c.x << "," << c.y;
  }
}

TEST(CoverCrop, KeepsTheBackdropShapeCentred) {
  struct Case {
    int aw, ah, w, h;
    Region want;
  } cases[] = {
      {1672, 941, 980, 620, {92, 0, 1579, 941}},
      {1672, 941, 1960, 1240, {92, 0, 1579, 941}},
      // A client wider than the picture's shape loses rows instead.
      {1672, 941, 2000, 620, {0, 211, 1672, 729}},
      {1672, 941, 1672, 941, {0, 0, 1672, 941}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ(coverCrop(c.aw, c.ah, c.w, c.h), c.want);
  }
}

// A backdrop whose crop edges are marked: red outside the crop of the worked
// example, green on its first and last columns, blue elsewhere. If the crop
// is right, red never reaches the result and green always does, whether the
// box filter (980 x 620) or the bilinear one (1960 x 1240) scales it.
TEST(ComposeBase, CropsAndScalesLikeTheWorkedExample) {
  const std::array<uint8_t, 4> red{255, 0, 0, 255}, green{0, 255, 0, 255};
  Image allBlue = filled(1672, 941, {0, 0, 255, 255});
  Image edges = allBlue;
  for (int y = 0; y < 941; ++y) {
    std::copy_n(green.begin(), 4, edges.at(92, y));
    std::copy_n(green.begin(), 4, edges.at(1578, y));
  }
  Image marked = edges;
  for (int y = 0; y < 941; ++y) {
    for (int x = 0; x < 1672; ++x) {
      if (x < 92 || x >= 1579) std::copy_n(red.begin(), 4, marked.at(x, y));
    }
  }
  for (auto [w, h] : {std::pair{980, 620}, std::pair{1960, 1240}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    Image a = composeBase(w, h, &marked, nullptr);
    ASSERT_EQ(a.w, w);
    ASSERT_EQ(a.h, h);
    EXPECT_EQ(a.px, composeBase(w, h, &edges, nullptr).px)
        << "red from outside the crop reached the result";
    Image blue = composeBase(w, h, &allBlue, nullptr);
    EXPECT_NE(pixel(a, 0, h / 2), pixel(blue, 0, h / 2)) << "left crop edge missing";
    EXPECT_NE(pixel(a, w - 1, h / 2), pixel(blue, w - 1, h / 2)) << "right crop edge missing";
  }
}

TEST(ComposeBase, FlatFillWithoutBackdropAndUngradedLogo) {
  Image base = composeBase(980, 620, nullptr, nullptr);
  ASSERT_EQ(base.w, 980);
  // (11, 15, 20) graded 86 % toward (8, 11, 16) at the left edge.
  EXPECT_EQ(pixel(base, 0, 0), (std::array<uint8_t, 4>{8, 11, 16, 255}));
  EXPECT_EQ(pixel(base, 979, 0), (std::array<uint8_t, 4>{10, 14, 19, 255}));

  // A logo with the shape of the real one (3:1) lands at 32, 24 as 132 x 44
  // per logical unit, and is not darkened.
  Image logo = filled(543, 181, {255, 255, 255, 255});
  struct Case {
    int w, h, x, y, lw, lh;
  } cases[] = {{980, 620, 32, 24, 132, 44}, {1960, 1240, 64, 48, 264, 88}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    Image img = composeBase(c.w, c.h, nullptr, &logo);
    const std::array<uint8_t, 4> white{255, 255, 255, 255};
    EXPECT_EQ(pixel(img, c.x, c.y), white);
    EXPECT_EQ(pixel(img, c.x + c.lw - 1, c.y + c.lh - 1), white);
    EXPECT_NE(pixel(img, c.x - 1, c.y), white);
    EXPECT_NE(pixel(img, c.x + c.lw, c.y), white);
    EXPECT_NE(pixel(img, c.x, c.y + c.lh), white);
  }
  EXPECT_TRUE(composeBase(0, 620, nullptr, nullptr).empty());
}

TEST(Png, BrokenInputIsAbsentAndGoodInputRoundTrips) {
  EXPECT_FALSE(decodePNG(""));
  EXPECT_FALSE(decodePNG("not a picture"));
  Image img = filled(3, 2, {10, 20, 30, 255});
  img.at(2, 1)[0] = 200;
  std::string bytes = encodePNG(img);
  ASSERT_FALSE(bytes.empty());
  EXPECT_FALSE(decodePNG(std::string_view(bytes).substr(0, bytes.size() / 2)));
  auto back = decodePNG(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->px, img.px);
}

TEST(RawImage, RoundTripsAndRefusesOtherLengths) {
  Image img(3, 2);
  for (size_t i = 0; i < img.px.size(); ++i) img.px[i] = uint8_t(i * 37);
  const std::string bytes = encodeRaw(img);
  ASSERT_EQ(bytes.size(), 8u + 24u);
  auto back = decodeRaw(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->w, 3);
  EXPECT_EQ(back->h, 2);
  EXPECT_EQ(back->px, img.px);
  for (const std::string& bad :
       {std::string(), bytes.substr(0, 7), bytes.substr(0, bytes.size() - 1), bytes + "x",
        encodeRaw(Image())}) {
    EXPECT_FALSE(decodeRaw(bad)) << bad.size() << " bytes";
  }
}

TEST(Artwork, ScaledLogoCopiesAreTheLogoScaled) {
  auto logo = decodePNG(embeddedAsset("logo.png"));
  ASSERT_TRUE(logo);
  for (int height : prescaledLogoHeights) {
    SCOPED_TRACE(height);
    const Image* got = logoFor(height);
    ASSERT_NE(got, nullptr);
    const int width = static_cast<int>(int64_t(logo->w) * height / logo->h);
    const Image want = resample(*logo, {0, 0, logo->w, logo->h}, width, height);
    ASSERT_EQ(got->w, want.w) << "no scaled copy: run build/native/prescale_art assets";
    ASSERT_EQ(got->h, want.h);
    EXPECT_TRUE(got->px == want.px) << "stale scaled copy: run build/native/prescale_art assets";
  }
  // Any other height gets the whole logo, which composeBase scales.
  const Image* whole = logoFor(45);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->w, logo->w);
  EXPECT_EQ(whole->h, logo->h);
  EXPECT_EQ(composeBase(980, 620, nullptr, logoFor(44)).px,
            composeBase(980, 620, nullptr, &*logo).px);
}

TEST(Artwork, StartSizeBackgroundsAreTheBackdropComposed) {
  for (bool hollow : {false, true}) {
    auto backdrop = decodePNG(embeddedAsset(hollow ? "hollow.png" : "merund.png"));
    ASSERT_TRUE(backdrop);
    for (const BaseSize& size : prescaledBaseSizes) {
      SCOPED_TRACE(std::string(hollow ? "hollow " : "merund ") + std::to_string(size.w));
      const std::string name = prescaledBaseName(hollow, size.w, size.h);
      // The seasonal backdrop has the design size only.
      ASSERT_EQ(name.empty(), hollow && size.w != 980);
      if (name.empty()) continue;
      auto copy = decodePNG(embeddedAsset(name));
      ASSERT_TRUE(copy) << "no copy: run build/native/prescale_art assets";
      EXPECT_TRUE(copy->px == composeBase(size.w, size.h, &*backdrop, nullptr).px)
          << "stale copy: run build/native/prescale_art assets";
    }
  }
  // The finished background is the one composed from the pictures, logo and
  // season included; a size without a copy has none.
  decodeArt();
  const bool hollow = hollowSeason(std::chrono::system_clock::now());
  for (const BaseSize& size : prescaledBaseSizes) {
    SCOPED_TRACE(size.w);
    Image base = prescaledBase(size.w, size.h);
    if (hollow && size.w != 980) {
      EXPECT_TRUE(base.empty());
      continue;
    }
    EXPECT_TRUE(base.px ==
                composeBase(size.w, size.h, backdropArt(), logoFor(logoHeight(size.w))).px);
  }
  EXPECT_TRUE(prescaledBase(981, 620).empty());
  EXPECT_TRUE(prescaledBase(1960, 1240).empty());
}

TEST(Png, EveryKindDecodesAsStbDecodesIt) {
  auto reference = [](std::string_view bytes) {
    int w = 0, h = 0, n = 0;
    stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                          int(bytes.size()), &w, &h, &n, 4);
    Image img(w, h);
    if (data) std::copy_n(data, img.px.size(), img.px.begin());
    stbi_image_free(data);
    premultiply(img);
    return img;
  };
  // Grey, grey with alpha, RGB and RGBA pictures whose rows stb's writer
  // filters each in its best of the five ways; and the artwork itself.
  std::vector<std::pair<std::string, std::string>> files{
      {"backdrop", std::string(embeddedAsset("merund.png"))},
      {"logo", std::string(embeddedAsset("logo.png"))}};
  for (int channels = 1; channels <= 4; ++channels) {
    const int w = 53, h = 31;
    std::vector<uint8_t> px(size_t(w) * h * channels);
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < px.size(); ++i) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      const size_t at = i / channels;
      // Smooth runs, edges and noise, so every filter wins somewhere.
      px[i] = uint8_t(at % w * 3 + at / w * 5 + (x % 8 == 0 ? x >> 24 : 0));
    }
    std::string out;
    auto sink = [](void* context, void* data, int size) {
      static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
    };
    ASSERT_TRUE(stbi_write_png_to_func(sink, &out, w, h, channels, px.data(), w * channels));
    files.push_back({std::to_string(channels) + " channels", out});
  }
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(bytes.empty());
    auto got = decodePNG(bytes);
    ASSERT_TRUE(got);
    const Image want = reference(bytes);
    EXPECT_EQ(got->w, want.w);
    EXPECT_EQ(got->h, want.h);
    EXPECT_TRUE(got->px == want.px);
    // Cut short anywhere inside the picture data, it is no picture.
    EXPECT_FALSE(decodePNG(std::string_view(bytes).substr(0, bytes.size() * 3 / 4)));
  }
}

TEST(Alpha, PremultiplyAndSourceOver) {
  Image img = filled(1, 1, {200, 100, 50, 128});
  premultiply(img);
  EXPECT_EQ(pixel(img, 0, 0), (std::array<uint8_t, 4>{100, 50, 25, 128}));
  Image dst = filled(2, 2, {0, 0, 255, 255});
  compositeOver(dst, img, 1, 1);
  EXPECT_EQ(pixel(dst, 1, 1), (std::array<uint8_t, 4>{100, 50, 152, 255}));
  EXPECT_EQ(pixel(dst, 0, 0), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  compositeOver(dst, img, -5, 7);  // entirely outside: nothing happens
  EXPECT_EQ(pixel(dst, 1, 1), (std::array<uint8_t, 4>{100, 50, 152, 255}));
  EXPECT_EQ(clamp01(-2), 0);
  EXPECT_EQ(clamp01(0.25), 0.25);
  EXPECT_EQ(clamp01(7), 1);
}

TEST(HollowSeason, FirstOfOctoberToSeventhOfNovember) {
  struct Case {
    int month, day;
    bool want;
  } cases[] = {{9, 30, false}, {10, 1, true}, {11, 7, true}, {11, 8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.month << "/" << c.day);
    EXPECT_EQ(hollowSeason(c.month, c.day), c.want);
    // Noon local time of that date in 2026 reads the same.
    std::tm local{};
    local.tm_year = 126;
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    EXPECT_EQ(hollowSeason(std::chrono::system_clock::from_time_t(std::mktime(&local))), c.want);
  }
}

}  // namespace
}  // namespace tarro
