#include <windows.h>

#include "base/system_error.h"
#include "base/wide.h"
#include "platform/full_path.h"

namespace tarro {

std::optional<std::wstring> longPath(const std::string& path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  // Already extended, or a device: the system takes these as they are.
  if (path.size() >= 4 && separator(path[0]) && separator(path[1]) &&
      (path[2] == '?' || path[2] == '.') && separator(path[3])) {
    return wide(path);
  }
  const bool drive = path.size() >= 3 && path[1] == ':' && separator(path[2]);
  const bool share = path.size() >= 3 && separator(path[0]) && separator(path[1]);
  if (!drive && !share) return wide(path);
  // The extended form turns off the system's own clean-up, so "/" and ".."
  // are resolved here first.
  std::string clean = cleanPath(path);
  if (drive) return wide("\\\\?\\" + clean);
  return wide("\\\\?\\UNC\\" + clean.substr(2));
}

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
