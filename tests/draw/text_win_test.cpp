// The GDI side of the text operations: hostile texts, letter spacing, font
// choice. Wine's fonts differ from Windows', so nothing here depends on a
// glyph's exact shape.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "draw/dib.h"
#include "draw/painter.h"
#include "draw/text_caches.h"
#include "draw/text_layout.h"

namespace tarro {
namespace {

class TextTest : public testing::Test {
 protected:
  void SetUp() override {
    auto made = newDIB(400, 100);
    ASSERT_TRUE(made);
    d = std::move(*made);
    p = painterOn(d, cache, 1.5);
  }
  TextCaches cache;
  dib d;
  painter p;
};

TEST_F(TextTest, HostileTextsMeasureFitAndWrapWithinTheirWidth) {
  std::string longTitle;
  for (int i = 0; i < 1000; ++i) longTitle += "Tarro news ";
  longTitle.resize(10000);
  const struct {
    const char* name;
    std::string text;
  } texts[] = {
      {"NUL inside", std::string("Patch\0notes for the realm", 25)},
      {"only NULs", std::string("\0\0\0", 3)},
      {"lone surrogates", "\xed\xa0\x80 high \xed\xbf\xbf low"},
      {"right to left",
       "\u05e2\u05d3\u05db\u05d5\u05df \u0627\u0644\u062a\u062d\u062f\u064a\u062b"},
      {"combining marks", "e\u0301\u0302\u0303\u0304 Z\u0351\u0352\u0353\u0354\u0355 mark"},
      {"emoji outside the BMP", "\U0001F525\U0001F3F0 castle \U0001F409\U0001F409\U0001F409"},
      {"invalid bytes", "\xff\xfe\x80 broken \xc0\xaf"},
      {"10,000 characters", longTitle},
  };
  const ts styles[] = {{13, 0, false, 0}, {22, 700, true, 2}};
  for (const auto& t : texts) {
    for (const ts& style : styles) {
      SCOPED_TRACE(std::string(t.name) + (style.head ? " heading" : " body"));
      double width = p.w(t.text, style);
      EXPECT_TRUE(std::isfinite(width) && width >= 0) << width;

      std::string fitted = p.fit(t.text, style, 120);
      EXPECT_TRUE(fitted == ellipsis || p.w(fitted, style) <= 120) << fitted;
      EXPECT_EQ(fitted.find('\0'), std::string::npos);

      for (int lines : {0, 2}) {
        auto wrapped = p.wrap(t.text, style, 150, lines);
        if (lines) {
          EXPECT_LE(wrapped.size(), size_t(lines));
        }
        for (const std::string& line : wrapped) {
          EXPECT_TRUE(line == ellipsis || p.w(line, style) <= 150) << line;
        }
        EXPECT_EQ(p.wrap(t.text, style, 150, lines), wrapped) << "cached answer differs";
      }
      p.txt(t.text, 0, 0, 200, 40, style, snow, textCenter);
    }
  }
}

TEST_F(TextTest, SpacingIsAddedOncePerUtf16Unit) {
  p.s = 1;
  double plain = p.w("abcd", ts{14, 400, false, 0});
  double spaced = p.w("abcd", ts{14, 400, false, 2});
  EXPECT_NEAR(spaced - plain, 4 * 2, 0.01);
  // A character outside the BMP is two UTF-16 units.
  EXPECT_NEAR(p.w("a\U0001F409", ts{14, 400, false, 2}) - p.w("a\U0001F409", ts{14, 400, false, 0}),
              3 * 2, 0.01);
  EXPECT_DOUBLE_EQ(p.w("", ts{14, 400, false, 3}), 0);
}

// What fit and every panel rely on: the measure is the width txt paints, so
// a caption given exactly its measured width is drawn whole.
TEST_F(TextTest, SpacedCaptionPaintsWithinItsMeasure) {
  for (double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    p.s = scale;
    const ts caption{12, 700, true, 2.5};
    const std::string text = "WAITING FOR UPDATE";
    double width = p.w(text, caption);
    EXPECT_EQ(p.fit(text, caption, width), text);

    std::span<uint8_t> px = d.pixels();
    std::fill(px.begin(), px.end(), uint8_t{0});
    GdiFlush();
    p.txt(text, 0, 0, 400 / scale, 100 / scale, caption, snow, 0);
    GdiFlush();
    int inkRight = -1;
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 400; ++x) {
        const uint8_t* pixel = &px[(y * 400 + x) * 4];
        if (pixel[0] | pixel[1] | pixel[2]) inkRight = std::max(inkRight, x);
      }
    }
    ASSERT_GE(inkRight, 0) << "nothing painted";
    // Glyphs stop before their advance ends; the last character's extra is
    // empty space. More than that between ink and measure means the
    // measure overstates the text.
    double measured = width * scale;
    EXPECT_LE(inkRight, measured);
    EXPECT_GE(inkRight, measured - 2.5 * scale - 0.25 * 12 * scale) << "measured " << measured;
  }
}

TEST_F(TextTest, WeightZeroSelectsRegularAtTheScaledHeight) {
  HDC dc = static_cast<HDC>(p.dc);
  HGDIOBJ previous = static_cast<HGDIOBJ>(p.selectFont("Play", ts{13, 0, false, 0}));
  LOGFONTW lf{};
  ASSERT_NE(GetObjectW(GetCurrentObject(dc, OBJ_FONT), sizeof lf, &lf), 0);
  SelectObject(dc, previous);
  EXPECT_EQ(lf.lfWeight, 400);
  EXPECT_EQ(lf.lfHeight, -20);  // 13 * 1.5 = 19.5, rounded away from zero
  EXPECT_STREQ(lf.lfFaceName, L"Segoe UI");
  // Same key, same handle: fonts are made once.
  EXPECT_EQ(cache.font(20, 400, "Segoe UI"), cache.font(20, 400, "Segoe UI"));
}

TEST_F(TextTest, HeadingFaceFallsBackAsAWhole) {
  ts heading{24, 700, true, 0};
  EXPECT_EQ(p.face("Tarro Merund", ts{24, 700, false, 0}), bodyFace);
  // A private-use character no face covers: the whole heading falls back,
  // and the cached answer agrees.
  EXPECT_EQ(p.face("Update \ue000", heading), bodyFace);
  EXPECT_EQ(p.face("Update \ue000", heading), bodyFace);
  std::string_view plain = p.face("UPDATE", heading);
  EXPECT_TRUE(plain == headFace || plain == bodyFace);
}

}  // namespace
}  // namespace tarro
