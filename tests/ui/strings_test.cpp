/*
 * Checks the launcher's texts and how their language is picked, from the translation tables up to
 * the choice saved on disk. The table tests walk every language and every key, so a new row or key
 * is covered without an edit here, while fixed rows pin some of the wording. The choice tests feed
 * locale names and language.json contents to chooseLanguage. Tests that switch the language go
 * through the shared UI state, and some read the saved file back with chooseLanguage, as a later
 * start would.
 */
#include "ui/strings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/wide.h"
#include "support/temp_dir.h"
#include "support/ui_states.h"
#include "ui/ui_state.h"
#include "update/updater.h"

namespace tarro {
namespace {

using test::readFile;
using test::TempDir;
using test::u8path;
using test::writeFile;

// The current language outlives a test, so it is reset on both sides: a test neither inherits a
// switch nor leaves one behind. Tests that pass the language as an argument do without this
// fixture.
class SharedStateTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() { test::resetSharedState(); }
};

size_t count(std::string_view text, std::string_view what) {
  size_t n = 0;
  // The search resumes one character after each match, so overlapping matches count too: "%%"
  // holds two "%".
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// Every text key, in the order of TextKey.
std::vector<TextKey> allKeys() {
  std::vector<TextKey> keys;
  // Relies on the keys being numbered from 0 without gaps up to textKeyCount.
  for (size_t i = 0; i < textKeyCount; ++i) keys.push_back(static_cast<TextKey>(i));
  return keys;
}

// A key in a failure message: its place and its English text.
std::string traced(TextKey key) {
  return std::to_string(static_cast<int>(key)) + " \"" + translate("en", key) + "\"";
}

TEST(LanguagesTest, EveryRowHasItsOwnCodeAndAName) {
  std::set<std::string_view> codes;
  for (const Language& l : languages()) {
    codes.insert(l.code);
    EXPECT_FALSE(l.name.empty()) << l.code;
    // Compares addresses: the lookup must hand out the table's own row, not a copy.
    EXPECT_EQ(findLanguage(l.code), &l);
    EXPECT_EQ(languageName(l.code), l.name);
  }
  // The set drops duplicates, so a code used twice makes it smaller than the table.
  EXPECT_EQ(codes.size(), languages().size());
  EXPECT_EQ(&sourceLanguage(), &languages().front());
  // Codes match exactly. Forms that systemLanguage maps from a locale, such as "cs" or "en-US",
  // are still not languages of their own.
  for (std::string_view code : {"", "EN", "fr", "cs", "en-US"}) {
    EXPECT_FALSE(validLanguage(code)) << code;
  }
  EXPECT_EQ(languageName("uk"), "Українська");
  EXPECT_EQ(languageName("xx"), "");
}

TEST(TranslationTablesTest, EveryLanguageHasEveryKeyWithATextAndTheOnePlaceholder) {
  for (const Language& l : languages()) {
    SCOPED_TRACE(l.code);
    for (TextKey key : allKeys()) {
      SCOPED_TRACE(traced(key));
      // The table is indexed by the key's number, so a row out of place would show another key's
      // text. Comparing the key stored in the row catches that.
      const Text& entry = (*l.texts)[static_cast<size_t>(key)];
      EXPECT_EQ(entry.key, key);
      const std::string t(entry.text);
      // Every language is translated in full: none leans on English.
      EXPECT_FALSE(t.empty());
      EXPECT_EQ(sanitizeUTF8(t), t) << "not valid UTF-8";
      EXPECT_NE(t.front(), ' ');
      EXPECT_NE(t.back(), ' ');
      // Only the time-left and the version patterns are ever filled in; a
      // stray percent sign elsewhere would be a text that cannot be shown
      // as it stands.
      if (key == TextKey::remaining || key == TextKey::playVersion) {
        // The two counts together rule out a second percent sign: "%s left" gives 1 and 1, but
        // "100% %s" would give 1 and 2.
        EXPECT_EQ(count(t, "%s"), 1u);
        EXPECT_EQ(count(t, "%"), 1u);
      } else {
        EXPECT_EQ(count(t, "%"), 0u);
      }
    }
  }
}

// Lower-case letters of the scripts the tables use: ASCII, Latin-1, Latin
// Extended-A (Slovak and Polish letters) and Cyrillic.
bool isLower(char16_t c) {
  if (c >= u'a' && c <= u'z') return true;
  // 0xF7 is the division sign, which sits among the lower-case letters of Latin-1.
  if (c >= 0xDF && c <= 0xFF) return c != 0xF7;
  // Capitals and small letters alternate here with the small one odd: Ą is 0x104, ą is 0x105.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c % 2 == 1;
  // In these two ranges the order flips and the small letter is even: Ž is 0x17D, ž is 0x17E.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 0;
  if (c >= 0x430 && c <= 0x45F) return true;
  return c == 0x491;  // Ukrainian ghe with upturn
}

bool hasLower(std::string_view text) {
  for (char16_t c : utf16(text)) {
    if (isLower(c)) return true;
  }
  return false;
}

TEST(TranslationTablesTest, CaptionsInCapitalsStayInCapitals) {
  // Buttons, labels and headings set in capitals in English are set so in
  // every language.
  ASSERT_TRUE(hasLower("Ž ž"));
  // Tries the helper first, since one that missed the accented or Cyrillic letters would let wrong
  // captions pass below.
  ASSERT_FALSE(hasLower("HRAŤ ŁĄCZENIE ГРАТИ ІЇЄҐ"));
  int capitalised = 0;
  for (TextKey key : allKeys()) {
    if (hasLower(translate("en", key))) continue;
    ++capitalised;
    for (const Language& l : languages()) {
      SCOPED_TRACE(std::string(l.code) + " " + traced(key));
      EXPECT_FALSE(hasLower(translate(l.code, key))) << translate(l.code, key);
    }
  }
  // Without a minimum, English captions that lost their capitals would all be skipped and the test
  // would pass having compared nothing.
  EXPECT_GE(capitalised, 6);
}

TEST(TranslateTest, FixedRowsAndFallbacks) {
  struct Case {
    std::string_view language;
    TextKey key;
    std::string_view want;
  };
  const Case cases[] = {
      {"en", TextKey::title, "Ready for your next flight?"},
      {"en", TextKey::remaining, "%s left"},
      {"en", TextKey::hintDownloading,
       "Feel free to leave the launcher in the background; progress also shows on the taskbar."},
      {"en", TextKey::minutes, "min"},
      {"sk", TextKey::play, "HRAŤ"},
      {"de", TextKey::play, "SPIELEN"},
      {"ru", TextKey::play, "ИГРАТЬ"},
      {"sk", TextKey::remaining, "zostáva %s"},
      {"de", TextKey::remaining, "noch %s"},
      {"ru", TextKey::remaining, "осталось %s"},
      {"sk", TextKey::minutes, "min"},
      {"de", TextKey::minutes, "Min."},
      {"ru", TextKey::minutes, "мин"},
      {"sk", TextKey::started, "Spustená o"},
      {"de", TextKey::started, "Gestartet um"},
      {"ru", TextKey::started, "Запущена в"},
      // A language without a table reads the English one.
      {"fr", TextKey::play, "PLAY"},
      {"", TextKey::check, "Check for updates"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + traced(c.key));
    EXPECT_EQ(translate(c.language, c.key), c.want);
  }
}

TEST_F(SharedStateTest, TranslateFollowsTheCurrentLanguage) {
  EXPECT_EQ(translate(TextKey::play), "PLAY");
  setLanguage("ru", "");
  EXPECT_EQ(translate(TextKey::play), "ИГРАТЬ");
}

TEST(TranslateTest, RemainingTextFillsThePlaceholder) {
  EXPECT_EQ(remainingText("en", "1:05"), "1:05 left");
  EXPECT_EQ(remainingText("sk", "1:05"), "zostáva 1:05");
  EXPECT_EQ(remainingText("de", "1:02:05"), "noch 1:02:05");
  // The inserted value is not searched for placeholders again, and the unknown language takes the
  // English pattern.
  EXPECT_EQ(remainingText("xx", "%s"), "%s left");
}

TEST(SystemLanguageTest, LocaleNames) {
  struct Case {
    std::string_view locale, want;
  };
  // The part before the hyphen decides, in any case, and Czech maps to Slovak. It must match
  // whole: "ukr" is not "uk", and "de_AT" has no hyphen to split at, so both end as English.
  const Case cases[] = {
      {"de-AT", "de"}, {"cs-CZ", "sk"},  {"uk-UA", "uk"}, {"fr-FR", "en"},
      {"", "en"},      {"en-US", "en"},  {"sk-SK", "sk"}, {"es-419", "es"},
      {"pl", "pl"},    {"RU-ru", "ru"},  {"CS", "sk"},    {"ru-Cyrl-RU", "ru"},
      {"-", "en"},     {"ukr-UA", "en"}, {"s", "en"},     {"de_AT", "en"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(systemLanguage(c.locale), c.want);
  }
}

TEST(ChooseLanguageTest, SavedChoiceOverridesTheLocaleOnlyWhenValid) {
  struct Case {
    const char* name;
    std::string_view locale;
    const char* file;  // nullptr: no language.json
    std::string_view want;
  };
  // In the rows with a file, the locale and the saved code lead to different languages, so the
  // result shows which one won. A damaged file counts for nothing even where its code can still be
  // read, as in the truncated row.
  const Case cases[] = {
      {"no file", "cs-CZ", nullptr, "sk"},
      {"saved choice", "en-US", R"({"language":"ru"})", "ru"},
      {"saved choice over Czech", "cs-CZ", "{\n  \"language\": \"de\"\n}\n", "de"},
      {"member name in any case", "en-US", R"({"LANGUAGE":"pl"})", "pl"},
      {"other members skipped", "en-US", R"({"theme":1,"language":"uk"})", "uk"},
      {"unknown code", "de-DE", R"({"language":"fr"})", "de"},
      {"code in capitals", "de-DE", R"({"language":"RU"})", "de"},
      {"number", "de-DE", R"({"language":5})", "de"},
      {"null", "de-DE", R"({"language":null})", "de"},
      {"member missing", "uk-UA", R"({})", "uk"},
      {"array", "uk-UA", R"(["ru"])", "uk"},
      {"bare text", "uk-UA", R"("ru")", "uk"},
      {"truncated", "es-ES", R"({"language":"ru")", "es"},
      {"trailing garbage", "es-ES", R"({"language":"ru"} x)", "es"},
      {"empty file", "es-ES", "", "es"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // A null pointer leaves the file out, while "" creates an empty one. Each row has its own
    // folder, so no earlier file is found.
    if (c.file) writeFile(dir.path() / "language.json", c.file);
    EXPECT_EQ(chooseLanguage(c.locale, dir.str()), c.want);
  }
}

TEST(ChooseLanguageTest, UnreadableFileOrNoFolderLeavesTheLocale) {
  TempDir dir;
  // A folder under the file's name exists but cannot be read as a file.
  std::filesystem::create_directory(dir.path() / "language.json");
  EXPECT_EQ(chooseLanguage("pl-PL", dir.str()), "pl");
  EXPECT_EQ(chooseLanguage("pl-PL", dir.str("missing folder")), "pl");
  EXPECT_EQ(chooseLanguage("pl-PL", ""), "pl");
}

TEST_F(SharedStateTest, SetLanguageWritesOnlyWhenTheChoiceChanges) {
  TempDir dir;
  const std::string root = dir.str();
  // Set directly, so that the starting language is known and nothing has been saved yet.
  sharedState.language = "en";
  auto file = dir.path() / "language.json";

  setLanguage("en", root);
  EXPECT_FALSE(std::filesystem::exists(file)) << "the current language was saved again";

  setLanguage("de", root);
  EXPECT_EQ(snapshot().language, "de");
  EXPECT_EQ(readFile(file), "{\n  \"language\": \"de\"\n}\n");
  EXPECT_EQ(chooseLanguage("en-US", root), "de");

  // The marker would be lost on any write, so it shows that the current language, an unknown code
  // and an empty one all leave the file alone.
  writeFile(file, "untouched");
  setLanguage("de", root);
  setLanguage("fr", root);
  setLanguage("", root);
  EXPECT_EQ(readFile(file), "untouched");
  EXPECT_EQ(snapshot().language, "de");

  setLanguage("sk", root);
  // The Russian locale would give "ru", so "sk" can only come from the file, which replaced the
  // unreadable marker.
  EXPECT_EQ(chooseLanguage("ru-RU", root), "sk");
}

TEST_F(SharedStateTest, SetLanguageWithoutARootOrWithAFailingWriteStillSwitches) {
  setLanguage("uk", "");
  EXPECT_EQ(snapshot().language, "uk");

  TempDir dir;
  // No language.json can be created below a regular file, so the save fails while the switch must
  // still happen.
  writeFile(dir.path() / "root", "a file where the folder should be");
  setLanguage("es", dir.str("root"));
  EXPECT_EQ(snapshot().language, "es");
}

}  // namespace
}  // namespace tarro
