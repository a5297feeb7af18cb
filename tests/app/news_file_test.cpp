/*
 * Feeds small JSON texts to decodeNewsFile and checks what comes back: item lists looked up by
 * language code, or a refusal compared word for word. The item and items helpers build the JSON by
 * plain concatenation, so a refusal row can break one rule at a time. The file name handed to the
 * decoder comes back at the front of each refusal.
 */
#include "app/news_file.h"

#include <gtest/gtest.h>

#include <string>

namespace tarro {
namespace {

// Nothing is escaped here: a title or text holding a quote or backslash would break the JSON
// around it. Without a second argument the "text" member is still written, as an empty string.
std::string item(const std::string& title, const std::string& text = "") {
  return "{\"title\": \"" + title + "\", \"text\": \"" + text + "\"}";
}

// The separator goes before each item except the first, because JSON allows no trailing comma;
// items(0) gives "[]".
std::string items(int n) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += (i ? ", " : "") + item("Item " + std::to_string(i + 1));
  return out + "]";
}

TEST(NewsFile, ReadByTheManifestsRules) {
  // Language codes and member names match in either letter case, the unknown "image" member is
  // skipped, and null stands for an empty list.
  auto news =
      decodeNewsFile("{\"en\": [" + item("Patch 1.2", "New maps.") + "], \"DE\": [" +
                         item("Patch 1.2", "Neue Karten.") +
                         "], \"uk\": [{\"Title\": \"Оновлення\", "
                         "\"text\": \"Нові мапи.\", \"image\": \"skipped.png\"}], \"ru\": null}",
                     "news.json");
  ASSERT_TRUE(news) << news.error().message();
  EXPECT_TRUE(news->valid());
  ASSERT_EQ((*news)["en"].size(), 1u);
  EXPECT_EQ((*news)["en"][0].Text, "New maps.");
  ASSERT_EQ((*news)["de"].size(), 1u);
  EXPECT_EQ((*news)["de"][0].Text, "Neue Karten.");
  ASSERT_EQ((*news)["uk"].size(), 1u);
  EXPECT_EQ((*news)["uk"][0].Title, "Оновлення");
  EXPECT_TRUE((*news)["ru"].empty());
  // The input has no "sk" at all; looking it up gives an empty list, not a failure.
  EXPECT_TRUE((*news)["sk"].empty());
}

TEST(NewsFile, RefusalsNameTheRule) {
  // A good English list for rows that test another language, since a file without an English item
  // is refused for that alone.
  const std::string en = "\"en\": [" + item("Patch") + "]";
  struct Row {
    const char* name;
    std::string data;
    std::string error;
  };
  const Row rows[] = {
      {"not JSON", "{\"en\": [",
       "invalid JSON at byte 9: parse error at line 1, column 9: syntax error while parsing "
       "value - unexpected end of input; expected '[', '{', or a literal"},
      {"a list, not an object", "[" + item("Patch") + "]",
       "want a JSON object with a list of items per language code"},
      {"a language the launcher lacks", "{" + en + ", \"fr\": [" + item("Correctif") + "]}",
       "no launcher language \"fr\" (the codes: en, sk, es, pl, de, uk, ru)"},
      {"a region tag", "{\"en-GB\": [" + item("Patch") + "]}",
       "no launcher language \"en-GB\" (the codes: en, sk, es, pl, de, uk, ru)"},
      {"a control character in the code", "{\"e\\u001b[2Jn\": []}",
       "no launcher language \"e\\x1b[2Jn\" (the codes: en, sk, es, pl, de, uk, ru)"},
      {"no English item", "{\"de\": [" + item("Patch") + "]}",
       "en needs an item: launchers show it for every language without news"},
      {"six items", "{" + en + ", \"pl\": " + items(6) + "}", "pl has 6 items, at most 5"},
      {"an empty title", "{\"en\": [" + item("") + "]}",
       "en item 1: the title has 0 characters, 1 to 120"},
      {"a title of 121 characters",
       "{" + en + ", \"sk\": [" + item("a") + ", " + item(std::string(121, 'a')) + "]}",
       "sk item 2: the title has 121 characters, 1 to 120"},
      {"a text of 241 characters", "{\"en\": [" + item("Patch", std::string(241, 't')) + "]}",
       "en item 1: the text has 241 characters, at most 240"},
      {"a number for a title", "{\"en\": [{\"title\": 5}]}",
       "cannot decode JSON number 5 as string for member \"title\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto news = decodeNewsFile(row.data, "news.json");
    ASSERT_FALSE(news);
    EXPECT_EQ(news.error().message(), "news file news.json: " + row.error);
  }
  // Lengths count characters, not bytes: 120 Cyrillic letters are a title.
  std::string title;
  // Each letter takes two bytes in UTF-8, so this title is 240 bytes long and a byte count would
  // refuse it.
  for (int i = 0; i < 120; ++i) title += "ж";
  EXPECT_TRUE(decodeNewsFile("{\"en\": [" + item(title) + "]}", "news.json"));
}

}  // namespace
}  // namespace tarro
