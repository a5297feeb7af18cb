#pragma once
// UTF-8 <-> UTF-16 for every text that crosses into Windows. Portable so the
// conversion rules are tested natively too.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarro {

// UTF-8 to UTF-16; invalid UTF-8 bytes become U+FFFD.
std::u16string utf16(std::string_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf8(std::u16string_view text);
// UTF-8 with every invalid byte replaced by U+FFFD.
std::string sanitizeUTF8(std::string_view text);
// Decodes one code point at text[i], advancing i; invalid bytes give U+FFFD
// and advance by one byte.
char32_t nextCodePoint(std::string_view text, size_t& i);
void appendUTF8(std::string& out, char32_t cp);
size_t codePointCount(std::string_view text);

#ifdef _WIN32
// Zero-terminated UTF-16 for Windows calls; none for text with a NUL, which
// Windows would silently cut short (a path naming another file than asked).
std::optional<std::wstring> wide(std::string_view text);
std::string narrow(std::wstring_view text);
// wmain's arguments after the program name, as UTF-8.
std::vector<std::string> narrowArguments(int argc, wchar_t** argv);
#endif

}  // namespace tarro
