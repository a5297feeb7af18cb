#include "ui/strings.h"

#include <algorithm>

#include "base/text.h"
#include "platform/fs.h"
#include "platform/locale.h"
#include "ui/ui_state.h"
#include "update/install/store.h"
#include "update/release/json.h"
#include "update/updater.h"

namespace tarro {

namespace {

const TextTable* tableFor(std::string_view language) {
  const TranslationTable& all = translations();
  auto it = all.find(language);
  return it == all.end() ? nullptr : &it->second;
}

const std::string* lookUp(const TextTable* table, std::string_view key) {
  if (!table) return nullptr;
  auto it = table->find(key);
  if (it == table->end() || it->second.empty()) return nullptr;
  return &it->second;
}

}  // namespace

bool validLanguage(std::string_view code) { return !languageName(code).empty(); }

std::string_view languageName(std::string_view code) {
  for (const LanguageName& l : languageNames) {
    if (l.code == code) return l.name;
  }
  return {};
}

const TranslationTable& translations() {
  static const TranslationTable table = [] {
    const std::pair<std::string_view, const TextList*> lists[] = {
        {"en", &textsEN}, {"sk", &textsSK}, {"es", &textsES}, {"pl", &textsPL},
        {"de", &textsDE}, {"uk", &textsUK}, {"ru", &textsRU},
    };
    TranslationTable t;
    for (const auto& [code, texts] : lists) {
      TextTable& inner = t[std::string(code)];
      for (size_t i = 0; i < textKeyCount; ++i) {
        inner.emplace(std::string(textKeys[i]), std::string((*texts)[i]));
      }
    }
    return t;
  }();
  return table;
}

std::string translate(std::string_view key) {
  // The language is written only on the window thread, which is also the
  // only thread that looks texts up, so this read needs no lock.
  return translate(sharedState.language, key);
}

std::string translate(std::string_view language, std::string_view key) {
  if (const std::string* text = lookUp(tableFor(language), key)) return *text;
  if (const std::string* text = lookUp(tableFor("en"), key)) return *text;
  return std::string(key);
}

std::string remainingText(std::string_view language, std::string_view eta) {
  // Filled by replacement, not printf: the pattern is data, not a format the
  // compiler can check.
  std::string text = translate(language, "remaining");
  if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, eta);
  return text;
}

std::string systemLanguage(std::string_view localeName) {
  std::string primary = asciiLower(localeName.substr(0, localeName.find('-')));
  if (primary == "cs") primary = "sk";
  return validLanguage(primary) ? primary : std::string("en");
}

std::string chooseLanguage(std::string_view localeName, const std::string& installRoot) {
  std::string language = systemLanguage(localeName);
  if (installRoot.empty()) return language;
  Result<std::string> data = readFile(joinPath(installRoot, languageFileName));
  if (!data) return language;
  auto saved = json::decode<LanguageFile>(*data);
  if (saved && validLanguage(saved->Language)) language = saved->Language;
  return language;
}

void initLanguage(const std::string& installRoot) {
  std::string language = chooseLanguage(userLocaleName(), installRoot);
  std::lock_guard lock(uiMutex);
  sharedState.language = std::move(language);
}

void setLanguage(std::string_view code, const std::string& installRoot) {
  if (!validLanguage(code)) return;
  bool changed = false;
  {
    std::lock_guard lock(uiMutex);
    changed = sharedState.language != code;
    sharedState.language = std::string(code);
  }
  if (!changed || installRoot.empty()) return;
  // A failed save only means the locale decides again at the next start.
  (void)atomicJSON(joinPath(installRoot, languageFileName), LanguageFile{std::string(code)});
}

}  // namespace tarro
