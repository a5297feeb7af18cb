#pragma once
// The launcher screen's texts in the player's language, and the choice of
// the language: the Windows locale at start, overridden by the player's own
// pick saved in language.json. The languages and their texts are one table
// (base/languages.h).
#include <string>
#include <string_view>

#include "base/languages.h"

namespace tarro {

// The text for a key in the current language (the shared UI state's
// language), else in the source language.
std::string translate(TextKey key);
// The same for an explicit language, for code that works on a state copy.
std::string translate(std::string_view language, TextKey key);

// "%s left" with the time-left text in place of the placeholder.
std::string remainingText(std::string_view language, std::string_view eta);

// The language for a Windows locale name such as "de-AT": its primary
// subtag, or the language a row names it for (Czech is shown as Slovak),
// anything unknown as the source language.
std::string systemLanguage(std::string_view localeName);

// The start-up language: systemLanguage of the locale, replaced by a valid
// code saved in <installRoot>/language.json. Never fails.
std::string chooseLanguage(std::string_view localeName, const std::string& installRoot);

// chooseLanguage for the user's own locale, stored as the shared state's
// language. Called by the window mode before any background task starts.
void initLanguage(const std::string& installRoot);

// The player's pick from the language menu: an unknown code is ignored; a
// new one becomes current and is saved to language.json in the install
// root (none: nothing is saved). Picking the current language again writes
// nothing.
void setLanguage(std::string_view code, const std::string& installRoot);

// language.json
struct LanguageFile {
  std::string Language;
  template <class V>
  void fields(V& v) {
    v("language", Language);
  }
};

inline constexpr std::string_view languageFileName = "language.json";

}  // namespace tarro
