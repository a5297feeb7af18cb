#pragma once
// Small text rules shared by every layer: ASCII case for protocol and file
// names, and the characters that end a path component or a C string.
#include <string>
#include <string_view>

namespace tarro {

constexpr char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string asciiLower(std::string_view text);
bool equalsASCIIIgnoringCase(std::string_view a, std::string_view b);

// Windows takes both slashes; POSIX only '/'.
constexpr bool isPathSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// The text with every control character (and DEL) as a \xNN escape, for a
// terminal: a file name, or what a game printed, can never drive it.
std::string controlsEscaped(std::string_view text);

// A NUL would silently cut the text short at the system call.
constexpr bool hasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace tarro
