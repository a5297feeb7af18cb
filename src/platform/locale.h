#pragma once
// The user's locale, for the first choice of the interface language.
#include <string>

namespace tarro {

// The user's default locale in Windows form ("de-AT"); "" when unknown.
// POSIX reads LC_ALL, LC_MESSAGES, then LANG, and rewrites "de_AT.UTF-8" to
// "de-AT"; "C" and "POSIX" name no language and give "".
std::string userLocaleName();

}  // namespace tarro
