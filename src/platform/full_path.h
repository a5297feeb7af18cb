#pragma once
// Paths compared as text (a recorded game path, a helper's target) have to be
// brought to one form first, or "a\.\b" and "a/b" would be two places.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarro {

// The path without "." and ".." elements or doubled separators, separators
// in the platform's form ("/" becomes "\" on Windows). Purely textual: links
// are not followed and nothing is looked up. A leading pair of separators (a
// Windows share or device path) is kept as it is; an empty path is ".".
std::string cleanPath(std::string_view path);

// The path made absolute against the current folder, then cleaned. On
// Windows the system's own rules apply (drive-relative paths and the like).
[[nodiscard]] Result<std::string> absolutePath(const std::string& path);

#ifdef _WIN32
// The path as Windows file calls take it beyond MAX_PATH: an absolute path
// (drive or share) cleaned and in extended-length form ("\\?\C:\..."),
// anything else as it is; none for a path holding a NUL. Only for file-system calls: programs and
// working folders do not accept that form everywhere.
std::optional<std::wstring> longPath(const std::string& path);
#endif

}  // namespace tarro
