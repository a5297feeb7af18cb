#pragma once
// The launcher's languages, one row each: the code, the name the menu shows
// and the texts of the launcher screen. The menu, the choice of a language,
// the translations and the release news all read this one table.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tarro {

// The texts of the launcher screen, by what each says.
enum class TextKey : uint8_t {
  title,
  subtitle,
  label,
  mobileTitle,
  mobileNote,
  iosSmall,
  androidSmall,
  news,
  serverOnline,
  serverConnecting,
  serverOffline,
  checking,
  downloading,
  verifying,
  ready,
  offline,
  error,
  fallback,
  running,
  self,
  hintChecking,
  hintDownloading,
  hintVerifying,
  hintReady,
  hintFallback,
  hintOffline,
  hintError,
  hintRunning,
  hintSelf,
  reasonNet,
  reasonDisk,
  reasonAccess,
  reasonIntegrity,
  reasonServer,
  reasonCrash,
  reasonGeneric,
  reasonCertificate,
  hintErrorNet,
  hintErrorDisk,
  hintErrorAccess,
  hintErrorIntegrity,
  hintErrorServer,
  hintErrorCrash,
  hintErrorGeneric,
  hintErrorCertificate,
  play,
  install,
  unavailable,
  checkingPlay,
  runningPlay,
  playOffline,
  retry,
  check,
  remaining,
  secure,
  keysPlay,
  keysCheck,
  linkLogs,
  factGame,
  factLauncher,
  checked,
  started,
  minutes,
  // Pausing a download and limiting its speed.
  paused,
  hintPaused,
  hintPausedRequired,
  pause,
  resume,
  keysPause,
  keysResume,
  playVersion,
  speedLimit,
  noLimit,
};
// A key added after the last one, noLimit, fails every list until it is counted here.
inline constexpr size_t textKeyCount = static_cast<size_t>(TextKey::noLimit) + 1;

// One text of a language, next to its key.
struct Text {
  TextKey key;
  std::string_view text;  // "": not translated yet, the source language's text shows
};
// A language's texts: every key once, in the order of TextKey (checked when
// the table is compiled).
using TextList = std::array<Text, textKeyCount>;

// How a language's news list is written (a release's manifest, news.json):
// the two languages of the first releases always, as null when empty; the
// later ones only when they have items.
enum class NewsMember : uint8_t { always, whenGiven };

struct Language {
  std::string_view code;  // also its member in the news and its value in language.json
  std::string_view name;  // shown on the language button and in the menu
  const TextList* texts;
  NewsMember news = NewsMember::whenGiven;
  std::string_view alsoFor;  // a locale's primary subtag shown in this language, "" for none
};

// Every language, in the order of the language menu. The first is the
// source language: its texts are the ones the others translate, and show
// wherever a language or a text is missing.
std::span<const Language> languages();
const Language& sourceLanguage();

// The row of a code (exactly as the table spells it), null for any other.
const Language* findLanguage(std::string_view code);
// Its place in languages(), none for an unknown code.
std::optional<size_t> languageIndex(std::string_view code);
// True for the codes of the table, and only for those.
bool validLanguage(std::string_view code);
// The display name of a code, "" for an unknown one.
std::string_view languageName(std::string_view code);

}  // namespace tarro
