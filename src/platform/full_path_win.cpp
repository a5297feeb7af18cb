#include <windows.h>

#include "base/system_error.h"
#include "base/wide.h"
#include "platform/full_path.h"

namespace tarro {

// GetFullPathNameW itself, not std::filesystem::absolute: the latter takes
// \\server\share for a path on the current drive.
Result<std::string> absolutePath(const std::string& path) {
  auto in = wide(path);
  if (path.empty() || !in) {
    return fail(Error::fromSystem("GetFullPathNameW", ERROR_INVALID_PARAMETER, path));
  }
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFullPathNameW(in->c_str(), static_cast<DWORD>(out.size()), out.data(), nullptr);
    if (n == 0) return fail(Error::fromSystem("GetFullPathNameW", lastSystemError(), path));
    if (n < out.size()) {
      out.resize(n);
      return cleanPath(narrow(out));
    }
    out.resize(n);  // n is the size needed, terminating zero included
  }
}

}  // namespace tarro
