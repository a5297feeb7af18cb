#include <cstdlib>
#include <string_view>

#include "platform/locale.h"

namespace tarro {

std::string userLocaleName() {
  // The same precedence the C library gives these variables for messages.
  std::string_view value;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      value = v;
      break;
    }
  }
  // language[_territory][.codeset][@modifier]
  value = value.substr(0, value.find_first_of(".@"));
  if (value == "C" || value == "POSIX") return {};
  std::string out(value);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

}  // namespace tarro
