// Every path and text that reaches Windows goes through these conversions, so
// a byte sequence that decodes to something other than what was written is a
// file opened under another name.
#include "base/wide.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace tarro {
namespace {

// The input is raw bytes, possibly malformed; the expected value is in UTF-16 code units, so a
// character above U+FFFF takes two.
struct Utf8Case {
  const char* name;
  std::string in;
  std::u16string utf16;
};

// Each byte that is not part of a valid sequence becomes its own U+FFFD, and decoding resumes at
// the next byte. So E2 82 before "z" gives two replacements and keeps the "z".
TEST(Wide, Utf8ToUtf16) {
  const Utf8Case cases[] = {
      {"ascii", "a/b c", u"a/b c"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       u"\u00E9\u20AC\U0001F600"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong NUL", "a\xC0\x80z", u"a\uFFFD\uFFFDz"},
      {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"overlong four bytes", "\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"encoded high surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded low surrogate", "\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"cut two-byte at end", "ab\xC3", u"ab\uFFFD"},
      {"cut four-byte at end", "\xF0\x9F\x98", u"\uFFFD\uFFFD\uFFFD"},
      {"cut sequence before ascii", "\xE2\x82z", u"\uFFFD\uFFFDz"},
      {"lone continuation", "\x80x", u"\uFFFDx"},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf16(c.in), c.utf16);
    // Converting there and back must repair text exactly as sanitizeUTF8 does, so both have to
    // count replacements alike.
    EXPECT_EQ(utf8(utf16(c.in)), sanitizeUTF8(c.in));
  }
}

// A surrogate without its partner becomes U+FFFD, which is EF BF BD in UTF-8. A reversed pair is
// two such errors, and text after a lone high surrogate must survive.
TEST(Wide, Utf16ToUtf8) {
  const struct {
    const char* name;
    std::u16string in;
    std::string out;
  } cases[] = {
      {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"lone high at end", std::u16string(u"a") + char16_t(0xD800), "a\xEF\xBF\xBD"},
      {"lone high before text", std::u16string(1, char16_t(0xD83D)) + u"x", "\xEF\xBF\xBDx"},
      {"lone low", std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD"},
      {"reversed pair", std::u16string{char16_t(0xDE00), char16_t(0xD83D)},
       "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8(c.in), c.out);
  }
}

// The values sit on both sides of each change in UTF-8 length and of the surrogate gap, D800 to
// DFFF. Together they take 26 bytes, yet count as 10 code points.
TEST(Wide, ValidTextRoundTrips) {
  std::string all;
  for (char32_t cp : {U'\u0001', U'\u007F', U'\u0080', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000',
                      U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
    appendUTF8(all, cp);
  }
  EXPECT_EQ(sanitizeUTF8(all), all);
  EXPECT_EQ(utf8(utf16(all)), all);
  EXPECT_EQ(codePointCount(all), 10u);
}

TEST(Wide, NulIsNeverHandedOn) {
  EXPECT_TRUE(hasNul(std::string("a\0b", 3)));
  EXPECT_FALSE(hasNul("ab"));
#ifdef _WIN32
  // The explicit length keeps the zero byte inside the string. Windows would stop reading there
  // and open "C:\game" instead, so wide() returns no value.
  EXPECT_FALSE(wide(std::string("C:\\game\0.exe", 12)).has_value());
  EXPECT_FALSE(wide(std::string(1, '\0')).has_value());
  auto w = wide("C:\\Spiele\\M\xC3\xBCller");
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(*w, L"C:\\Spiele\\M\u00FCller");
  // Empty text is a valid result, distinct from the refusal above.
  EXPECT_EQ(wide("")->size(), 0u);
#endif
}

}  // namespace
}  // namespace tarro
