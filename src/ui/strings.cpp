#include "ui/strings.h"

#include "base/text.h"
#include "platform/fs.h"
#include "platform/locale.h"
#include "ui/ui_state.h"
#include "update/install/store.h"
#include "update/release/json.h"

namespace tarro {

std::string translate(TextKey key) {
  // The language is written only on the window thread, which is also the
  // only thread that looks texts up, so this read needs no lock.
  return translate(sharedState.language, key);
}

std::string translate(std::string_view language, TextKey key) {
  const size_t at = static_cast<size_t>(key);
  const Language* l = findLanguage(language);
  if (l && !(*l->texts)[at].text.empty()) return std::string((*l->texts)[at].text);
  return std::string((*sourceLanguage().texts)[at].text);
}

std::string remainingText(std::string_view language, std::string_view eta) {
  // Filled by replacement, not printf: the pattern is data, not a format the
  // compiler can check.
  std::string text = translate(language, TextKey::remaining);
  if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, eta);
  return text;
}

std::string systemLanguage(std::string_view localeName) {
  const std::string primary = asciiLower(localeName.substr(0, localeName.find('-')));
  for (const Language& l : languages()) {
    if (l.code == primary || (!l.alsoFor.empty() && l.alsoFor == primary)) {
      return std::string(l.code);
    }
  }
  return std::string(sourceLanguage().code);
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
