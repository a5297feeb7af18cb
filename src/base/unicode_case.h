#pragma once
// Unicode lower case (simple, one code point to one), the way Windows file
// systems fold names.
#include <string>
#include <string_view>

namespace tarro {

char32_t simpleLower(char32_t c);
// Invalid UTF-8 bytes come out as U+FFFD.
std::string lowerCase(std::string_view utf8);

}  // namespace tarro
