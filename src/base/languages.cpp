#include "base/languages.h"

#include <algorithm>

#include "base/texts_de.h"
#include "base/texts_en.h"
#include "base/texts_es.h"
#include "base/texts_pl.h"
#include "base/texts_ru.h"
#include "base/texts_sk.h"
#include "base/texts_uk.h"

namespace tarro {

namespace {

// A new language is a file of texts and a row here.
constexpr Language table[] = {
    {"en", "English", &textsEN, NewsMember::always},
    {"sk", "Slovenčina", &textsSK, NewsMember::always, "cs"},
    {"es", "Español", &textsES},
    {"pl", "Polski", &textsPL},
    {"de", "Deutsch", &textsDE},
    {"uk", "Українська", &textsUK},
    {"ru", "Русский", &textsRU},
};

constexpr bool inKeyOrder(const TextList& texts) {
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].key != static_cast<TextKey>(i)) return false;
  }
  return true;
}

// A swapped, missing or repeated key is a compile error, not a wrong caption.
static_assert(std::ranges::all_of(table, [](const Language& l) { return inKeyOrder(*l.texts); }),
              "every language lists every text key once, in the order of TextKey");
// What stands in for a missing text is never missing itself.
static_assert(std::ranges::none_of(*table[0].texts, [](const Text& t) { return t.text.empty(); }),
              "the source language has a text for every key");
static_assert(std::ranges::all_of(table,
                                  [](const Language& l) {
                                    return std::ranges::count(table, l.code, &Language::code) == 1;
                                  }),
              "each code names one language");

}  // namespace

std::span<const Language> languages() { return table; }

const Language& sourceLanguage() { return table[0]; }

std::optional<size_t> languageIndex(std::string_view code) {
  for (size_t i = 0; i < std::size(table); ++i) {
    if (table[i].code == code) return i;
  }
  return std::nullopt;
}

const Language* findLanguage(std::string_view code) {
  const std::optional<size_t> i = languageIndex(code);
  return i ? &table[*i] : nullptr;
}

bool validLanguage(std::string_view code) { return findLanguage(code) != nullptr; }

std::string_view languageName(std::string_view code) {
  const Language* l = findLanguage(code);
  return l ? l->name : std::string_view();
}

}  // namespace tarro
