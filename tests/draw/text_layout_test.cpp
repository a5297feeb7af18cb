#include "draw/text_layout.h"

#include <gtest/gtest.h>

#include "base/wide.h"

namespace tarro {
namespace {

// One logical unit per code point: widths in tests read as character counts.
double perCodePoint(std::string_view s) { return double(codePointCount(s)); }

TEST(FitText, CutsToTheWidthWithAnEllipsis) {
  struct Case {
    const char* text;
    double width;
    const char* want;
  } cases[] = {
      {"Alpha, beta", 11, "Alpha, beta"},
      {"  padded  ", 10, "  padded  "},  // fits: blanks kept
      {"Alpha, beta", 10, "Alpha, be\u2026"},
      // From seven and from six code points the blank and comma go before
      // the ellipsis, so both candidates read "Alpha…".
      {"Alpha, beta", 8, "Alpha\u2026"},
      {"Alpha, beta", 6, "Alpha\u2026"},
      {"Alpha, beta", 5, "Alph\u2026"},
      {"Alpha, beta", 1, "\u2026"},
      {"Alpha, beta", 0, "\u2026"},
      {"a\u00B7b\u00B7c", 3, "a\u2026"},
      {"  spaced out  ", 8, "spaced\u2026"},
      {"\u3000\u3000", 1, "\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " @ " + std::to_string(c.width));
    EXPECT_EQ(fitText(c.text, c.width, perCodePoint), c.want);
  }
}

TEST(FitText, MeasuresEveryCandidateItReturns) {
  // Wide letters make the answer depend on the measure, not on counting.
  auto measure = [](std::string_view s) {
    double w = 0;
    for (size_t i = 0; i < s.size();) w += nextCodePoint(s, i) == U'W' ? 3 : 1;
    return w;
  };
  EXPECT_EQ(fitText("WWWaaa", 7, measure), "WW\u2026");
  EXPECT_EQ(fitText("aaaWWW", 7, measure), "aaaW\u2026");
}

TEST(WrapText, BreaksGreedilyWithinTheLimit) {
  struct Case {
    const char* text;
    double width;
    int lines;
    std::vector<std::string> want;
  } cases[] = {
      {"", 10, 0, {}},
      {" \t\n ", 10, 0, {}},
      {"one two three", 20, 0, {"one two three"}},
      {"one two three", 7, 0, {"one two", "three"}},
      // No limit: lines are never merged, however many there are.
      {"a b c d", 1, 0, {"a", "b", "c", "d"}},
      // The last allowed line takes the rest and is cut with the ellipsis.
      {"one two three four", 7, 1, {"one tw\u2026"}},
      {"one two three four", 7, 2, {"one two", "three\u2026"}},
      // A single word wider than the width stays alone and is cut.
      {"tremendous ok", 5, 0, {"trem\u2026", "ok"}},
      // Runs of any Unicode blank separate words; output joins with one blank.
      {"one\u00A0\u2003 two", 20, 0, {"one two"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " @ " + std::to_string(c.width) + "/" +
                 std::to_string(c.lines));
    EXPECT_EQ(wrapText(c.text, c.width, c.lines, perCodePoint), c.want);
  }
}

TEST(TextUnits, CountsAndCleaning) {
  EXPECT_EQ(utf16Units(""), 0u);
  EXPECT_EQ(utf16Units("abc"), 3u);
  EXPECT_EQ(utf16Units("\u00e9\u4e2d"), 2u);
  EXPECT_EQ(utf16Units("\U0001F600"), 2u);    // outside the BMP: a surrogate pair
  EXPECT_EQ(utf16Units("\xed\xa0\x80"), 3u);  // a lone surrogate: three bad bytes

  EXPECT_EQ(cleanText(std::string("a\0b\0", 4)), "ab");
  EXPECT_EQ(cleanText("\xed\xa0\x80x"), "\uFFFD\uFFFD\uFFFDx");
  EXPECT_EQ(cleanText("\u05e9\u05dc\u05d5\u05dd e\u0301"), "\u05e9\u05dc\u05d5\u05dd e\u0301");
}

TEST(WrapCache, KeysOnEveryFieldAndStartsOverPastTheLimit) {
  WrapCache cache;
  WrapCache::Key key{"text", ts{14, 600, false, 0}, 100, 1.5, 2};
  cache.store(key, {"line"});
  ASSERT_NE(cache.find(key), nullptr);
  EXPECT_EQ(*cache.find(key), std::vector<std::string>{"line"});

  WrapCache::Key other = key;
  other.scale = 2;
  EXPECT_EQ(cache.find(other), nullptr);
  other = key;
  other.t.head = true;
  EXPECT_EQ(cache.find(other), nullptr);

  for (int i = 0; cache.size() <= WrapCache::limit; ++i) {
    cache.store({std::to_string(i), ts{}, 1, 1, 0}, {});
  }
  cache.store({"after", ts{}, 1, 1, 0}, {"x"});
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.find(key), nullptr);
}

}  // namespace
}  // namespace tarro
