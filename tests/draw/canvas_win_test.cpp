// Shapes drawn into a DIB pre-filled with a sentinel colour, checked at
// known pixels. Points sit a pixel or more away from anti-aliased edges, so
// GDI+'s edge coverage does not decide the outcome.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "draw/canvas.h"
#include "draw/dib.h"
#include "draw/painter.h"
#include "draw/text_caches.h"

namespace tarro {
namespace {

constexpr rgb sentinel{0x12, 0x34, 0x56};
constexpr rgb white{255, 255, 255};
constexpr rgb black{0, 0, 0};

struct Probe {
  int x, y;
  rgb want;
  int tolerance = 0;
};

struct Case {
  const char* name;
  rgb background;
  std::function<void(const painter&)> draw;
  std::vector<Probe> probes;
};

rgb pixelAt(const dib& d, int x, int y) {
  const uint8_t* p = d.bits + (size_t(y) * d.w + x) * 4;
  return {p[2], p[1], p[0]};
}

std::string show(rgb c) {
  return "(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," +
         std::to_string(c.blue) + ")";
}

void fillDib(dib& d, rgb c) {
  for (size_t i = 0; i < d.pixels().size(); i += 4) {
    d.bits[i] = c.blue;
    d.bits[i + 1] = c.green;
    d.bits[i + 2] = c.red;
    d.bits[i + 3] = 0;
  }
}

// Probes across the glow's rings left of the rectangle (x 100): ring i,
// between the grow of layer i and the next, is covered by every layer from
// the outermost in, so its grey is those alpha bytes of white stacked on black.
std::vector<Probe> glowProbes() {
  const int ladder[] = {1, 5, 11, 20, 32, 46, 63};  // opacity 0.55, outermost first
  std::vector<Probe> probes;
  double v = 0;
  for (int i = 0; i < 7; ++i) {
    v = ladder[i] + v * (255 - ladder[i]) / 255.0;
    uint8_t grey = uint8_t(v + 0.5);
    probes.push_back({100 - 70 + 10 * i + 5, 120, {grey, grey, grey}, 1});
  }
  probes.push_back({120, 120, probes.back().want, 1});
  return probes;
}

uint32_t opaque(rgb c) { return argb(c, 1); }

TextCaches& text() {
  static TextCaches caches;
  return caches;
}

TEST(Canvas, ShapesLandWhereTheyShould) {
  ASSERT_TRUE(startGdiplus());
  const rgb red{200, 0, 0}, blue{0, 0, 200};
  const std::vector<Case> cases = {
      {"rounded rectangle",
       sentinel,
       [](const painter& p) { canvas(p).fill(10, 10, 90, 50, 12, opaque(white), opaque(white)); },
       {{50, 30, white},
        {50, 11, white},
        {11, 30, white},
        {50, 8, sentinel},
        {8, 30, sentinel},
        {10, 10, sentinel},
        {12, 12, sentinel},
        {88, 48, sentinel}}},
      {"capsule ends are half circles",
       sentinel,
       [](const painter& p) { canvas(p).fill(10, 60, 110, 80, 100, opaque(white), opaque(white)); },
       {{60, 61, white},
        {11, 70, white},
        {108, 70, white},
        {10, 60, sentinel},
        {11, 61, sentinel},
        {108, 78, sentinel}}},
      {"stroke stays inside its rectangle",
       sentinel,
       [](const painter& p) { canvas(p).stroke(20, 20, 60, 60, 0, 4, opaque(white)); },
       {{21, 40, white},
        {23, 40, white},
        {40, 21, white},
        {58, 40, white},
        {40, 58, white},
        {18, 40, sentinel},
        {40, 18, sentinel},
        {61, 40, sentinel},
        {40, 61, sentinel},
        {26, 40, sentinel},
        {40, 40, sentinel}}},
      {"vertical gradient first and last rows",
       sentinel,
       [red, blue](const painter& p) {
         canvas(p).fill(0, 0, 40, 41, 0, opaque(red), opaque(blue));
       },
       {{20, 0, red, 12}, {20, 40, blue, 12}, {20, 20, rgb{100, 0, 100}, 12}}},
      {"horizontal gradient first and last columns",
       sentinel,
       [red, blue](const painter& p) {
         canvas(p).fillH(0, 0, 41, 10, 0, opaque(red), opaque(blue));
       },
       {{0, 5, red, 12}, {40, 5, blue, 12}}},
      {"glow alpha ladder for opacity 0.55", black,
       [](const painter& p) { canvas(p).glow(white, 100, 100, 140, 140, 0, 0.55, 70); },
       glowProbes()},
      {"clip stops a fill until unclipped",
       sentinel,
       [](const painter& p) {
         canvas c(p);
         c.clip(10, 10, 50, 50, 0);
         c.fill(0, 0, 100, 100, 0, opaque(white), opaque(white));
         c.unclip();
         c.fill(60, 60, 80, 80, 0, opaque(white), opaque(white));
       },
       {{30, 30, white},
        {5, 5, sentinel},
        {55, 30, sentinel},
        {70, 70, white},
        {90, 90, sentinel}}},
      {"arc from 180 sweeping 180 is the upper half",
       sentinel,
       [](const painter& p) { canvas(p).arc(opaque(white), 50, 50, 20, 180, 180, 3); },
       {{50, 30, white},
        {36, 36, white},
        {64, 36, white},
        {50, 70, sentinel},
        {36, 64, sentinel},
        {50, 50, sentinel}}},
      {"circle, polygon and a scaled origin",
       sentinel,
       [](const painter& p) {
         painter q = p;
         q.s = 2;
         q.ox = 10;
         q.oy = 10;
         canvas c(q);
         c.circle(30, 30, 10, opaque(white));              // device centre (40, 40), radius 20
         c.poly(opaque(white), {60, 10, 70, 10, 70, 20});  // device (100,0)-(120,20)
       },
       {{40, 40, white},
        {40, 22, white},
        {40, 17, sentinel},
        {116, 4, white},
        {104, 16, sentinel}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = newDIB(160, 160);
    ASSERT_TRUE(d);
    fillDib(*d, c.background);
    c.draw(painterOn(*d, text(), 1));
    for (size_t i = 0; i < c.probes.size(); ++i) {
      const Probe& probe = c.probes[i];
      rgb got = pixelAt(*d, probe.x, probe.y);
      bool close = std::abs(got.red - probe.want.red) <= probe.tolerance &&
                   std::abs(got.green - probe.want.green) <= probe.tolerance &&
                   std::abs(got.blue - probe.want.blue) <= probe.tolerance;
      EXPECT_TRUE(close) << "at " << probe.x << "," << probe.y << " got " << show(got) << " want "
                         << show(probe.want);
    }
  }
}

// A frame composed again in pieces limits its painter to the piece: fills
// and GDI+'s lines alike keep inside the limit, and inside it leave exactly
// the pixels of the unlimited drawing, whatever the context's own clip says.
TEST(Canvas, PainterLimitBoundsEveryShape) {
  ASSERT_TRUE(startGdiplus());
  auto draw = [](const painter& p) {
    canvas c(p);
    c.fill(10, 10, 150, 150, 24, opaque(white), argb(coral, 0.5));
    c.glow(white, 60, 60, 100, 100, 8, 0.55, 30);
    c.line(opaque(black), {0, 80, 160, 86}, 5);
    c.arc(opaque(black), 80, 80, 40, 0, 360, 3);
  };
  auto whole = newDIB(160, 160), part = newDIB(160, 160);
  ASSERT_TRUE(whole && part);
  fillDib(*whole, sentinel);
  fillDib(*part, sentinel);
  draw(painterOn(*whole, text(), 1));
  painter limited = painterOn(*part, text(), 1);
  limited.target.limitX0 = 37, limited.target.limitY0 = 29;
  limited.target.limitX1 = 101, limited.target.limitY1 = 117;
  draw(limited);
  GdiFlush();
  int inside = 0;
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 160; ++x) {
      const bool in = x >= 37 && x < 101 && y >= 29 && y < 117;
      const rgb got = pixelAt(*part, x, y);
      const rgb want = in ? pixelAt(*whole, x, y) : sentinel;
      ASSERT_EQ(got, want) << "at " << x << "," << y << (in ? " inside" : " outside");
      inside += in && got != sentinel;
    }
  }
  EXPECT_GT(inside, 1000) << "nothing drawn inside the limit";
}

// Texts come from translations and the release server: an "&" is drawn as
// itself, never taken as the mark of an underlined access key.
TEST(Text, AmpersandIsDrawnNotEaten) {
  auto d = newDIB(120, 60);
  ASSERT_TRUE(d);
  painter p = painterOn(*d, text(), 1);
  auto ink = [&](std::string_view text) {
    fillDib(*d, sentinel);
    p.txt(text, 10, 10, 110, 50, ts{24, 700, false, 0}, coral, textLeft);
    GdiFlush();
    int n = 0;
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 120; ++x) n += pixelAt(*d, x, y) != sentinel;
    }
    return n;
  };
  EXPECT_GT(ink("&"), 20);
  EXPECT_GT(ink("&&"), ink("&") + 20);
  EXPECT_GT(ink("&H"), ink("H") + 20);
  EXPECT_GT(p.w("&&", ts{24, 700, false, 0}), 1.5 * p.w("&", ts{24, 700, false, 0}));
}

TEST(Text, ColourInsideItsRectangleAndNothingOutside) {
  auto d = newDIB(200, 80);
  ASSERT_TRUE(d);
  fillDib(*d, sentinel);
  painter p = painterOn(*d, text(), 1);
  // Far wider than the rectangle: DrawTextW must clip it.
  p.txt("HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH", 20, 20, 120, 50, ts{20, 700, false, 0}, coral,
        textLeft);
  int inside = 0;
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 200; ++x) {
      rgb got = pixelAt(*d, x, y);
      bool in = x >= 20 && x < 120 && y >= 20 && y < 50;
      if (!in) {
        ASSERT_EQ(got, sentinel) << "text outside its rectangle at " << x << "," << y;
      } else if (got == coral) {
        ++inside;
      }
    }
  }
  EXPECT_GT(inside, 20) << "no solid text colour inside the rectangle";
}

TEST(Dib, LayoutAndRelease) {
  auto d = newDIB(980, 620);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->pixels().size(), 2430400u);
  SetPixelV(static_cast<HDC>(d->dc), 0, 0, RGB(1, 2, 3));
  EXPECT_EQ(d->bits[0], 3) << "first byte is the top-left pixel's blue";
  SetPixelV(static_cast<HDC>(d->dc), 979, 619, RGB(7, 8, 9));
  EXPECT_EQ(d->pixels()[2430400 - 4], 9);

  // The old bitmap is back in the context before the DIB section is deleted.
  HDC dc = static_cast<HDC>(d->dc);
  HGDIOBJ bmp = static_cast<HGDIOBJ>(d->bmp);
  dib moved = std::move(*d);
  EXPECT_EQ(d->dc, nullptr);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), bmp);
  moved.free();
  moved.free();
  EXPECT_EQ(GetObjectType(bmp), 0u) << "bitmap not deleted";
  EXPECT_EQ(moved.pixels().size(), 0u);

  EXPECT_FALSE(newDIB(0, 10));
  EXPECT_FALSE(newDIB(10, -1));
}

}  // namespace
}  // namespace tarro

namespace tarro {
namespace {

// Every curve the screen strokes, at every position a frame can give it: the
// spinner's start angle follows the clock, and the outlines move with the
// window's scale. Wine's GDI+ flattens a stroked curve by recursing until a
// float test holds, which for some end points it never does; the window
// thread then dies of a stack overflow with no message. This must simply
// finish.
TEST(Canvas, StrokedCurvesAtEveryAngleAndScale) {
  auto d = newDIB(400, 200);
  ASSERT_TRUE(d);
  for (double scale : {1.0, 1.25, 1.5, 2.0}) {
    painter p = painterOn(*d, text(), scale);
    canvas c(p);
    for (double start = 0; start < 360; start += 0.37) {
      c.arc(opaque(white), 150 + start / 97, 60, 7, start, 270, 2.2);
      c.arc(opaque(white), 30.5, 41 + start / 131, 6.8, start, 360, 1.6);
      c.ellipse(opaque(white), 10 + start / 53, 10, 40, 31 + start / 89, 1.5);
      c.circle(300 + start / 71, 50, 3.6 + start / 1000, opaque(white));
      c.curve(opaque(white), {320 + start / 83, 100, 340, 120 + start / 61, 310, 130}, 0.5);
    }
    for (double x = 0; x < 3; x += 0.013) {
      c.stroke(12 + x, 8 + x / 3, 180 - x, 90 + x / 7, 14, 1.5, opaque(white));
      c.fill(12 + x, 100 + x / 3, 180 - x, 190 - x / 7, 14, opaque(white), opaque(black));
    }
  }
  SUCCEED();
}

}  // namespace
}  // namespace tarro
