#include <windows.h>

#include "base/wide.h"
#include "platform/environment.h"

namespace tarro {

std::string environmentValue(std::string_view name) {
  auto key = wide(name);
  if (!key) return "";
  std::wstring value(256, L'\0');
  for (;;) {
    DWORD n = GetEnvironmentVariableW(key->c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return "";
    if (n < value.size()) {
      value.resize(n);
      return narrow(value);
    }
    value.resize(n);  // n is the size needed, terminating zero included
  }
}

}  // namespace tarro
