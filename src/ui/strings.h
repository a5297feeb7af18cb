#pragma once
// Every text the launcher screen shows, in seven languages, and the choice of
// the language: the Windows locale at start, overridden by the player's own
// pick saved in language.json.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tarro {

struct LanguageName {
  std::string_view code;
  std::string_view name;  // shown on the language button and in the menu
};

inline constexpr std::array<LanguageName, 7> languageNames{{
    {"en", "English"},
    {"sk", "Slovenčina"},
    {"es", "Español"},
    {"pl", "Polski"},
    {"de", "Deutsch"},
    {"uk", "Українська"},
    {"ru", "Русский"},
}};

// Rows of the language menu and the order its arrow keys walk.
inline constexpr std::array<std::string_view, 7> languageOrder{"en", "sk", "es", "pl",
                                                               "de", "uk", "ru"};

// True for the codes of languageNames, and only for those.
bool validLanguage(std::string_view code);
// The display name of a code, "" for an unknown one.
std::string_view languageName(std::string_view code);

inline constexpr std::size_t textKeyCount = 63;

// The text keys; every language lists its texts in exactly this order.
inline constexpr std::array<std::string_view, textKeyCount> textKeys{
    "title",
    "subtitle",
    "label",
    "mobile_title",
    "mobile_note",
    "ios_small",
    "android_small",
    "news",
    "server_online",
    "server_connecting",
    "server_offline",
    "checking",
    "downloading",
    "verifying",
    "ready",
    "offline",
    "error",
    "fallback",
    "running",
    "self",
    "hint_checking",
    "hint_downloading",
    "hint_verifying",
    "hint_ready",
    "hint_fallback",
    "hint_offline",
    "hint_error",
    "hint_running",
    "hint_self",
    "reason_net",
    "reason_disk",
    "reason_access",
    "reason_integrity",
    "reason_server",
    "reason_crash",
    "reason_generic",
    "reason_certificate",
    "hint_error_net",
    "hint_error_disk",
    "hint_error_access",
    "hint_error_integrity",
    "hint_error_server",
    "hint_error_crash",
    "hint_error_generic",
    "hint_error_certificate",
    "play",
    "install",
    "unavailable",
    "checking_play",
    "running_play",
    "play_offline",
    "retry",
    "check",
    "remaining",
    "secure",
    "keys_play",
    "keys_check",
    "link_logs",
    "fact_game",
    "fact_launcher",
    "checked",
    "started",
    "minutes",
};

using TextList = std::array<std::string_view, textKeyCount>;

// One list per language, in textKeys order (strings_<code>.cpp).
extern const TextList textsEN, textsSK, textsES, textsPL, textsDE, textsUK, textsRU;

// language code -> text key -> text. Built on first use, read-only afterwards.
using TextTable = std::map<std::string, std::string, std::less<>>;
using TranslationTable = std::map<std::string, TextTable, std::less<>>;
const TranslationTable& translations();

// The text for a key in the current language (the shared UI state's
// language), else in English, else the key itself: a missing text never
// shows as a blank.
std::string translate(std::string_view key);
// The same for an explicit language, for code that works on a state copy.
std::string translate(std::string_view language, std::string_view key);

// "%s left" with the time-left text in place of the placeholder.
std::string remainingText(std::string_view language, std::string_view eta);

// The language for a Windows locale name such as "de-AT": its primary
// subtag, Czech shown as Slovak, anything unknown as English.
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
