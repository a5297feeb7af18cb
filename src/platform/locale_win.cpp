/*
 * Asks Windows for the locale name and narrows it.
 */
#include <windows.h>

#include "base/wide.h"
#include "platform/locale.h"

namespace tarro {

std::string userLocaleName() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) == 0) return {};
  name[LOCALE_NAME_MAX_LENGTH - 1] = L'\0';
  // The view stops at the first null, leaving out the unused tail.
  return narrow(std::wstring_view(name));
}

}  // namespace tarro
