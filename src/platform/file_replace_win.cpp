#include <windows.h>

#include "base/wide.h"
#include "platform/busy_retry_win.h"
#include "platform/file_replace.h"
#include "platform/full_path.h"

namespace tarro {

Error replaceFile(const std::string& from, const std::string& to, const Context& ctx,
                  const BusyRetry& retry) {
  auto wideFrom = longPath(from), wideTo = longPath(to);
  if (!wideFrom || !wideTo) return Error::fromSystem("rename", ERROR_INVALID_NAME, to);
  auto move = [&]() -> DWORD {
    return MoveFileExW(wideFrom->c_str(), wideTo->c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : GetLastError();
  };
  // A folder at the target is refused with the same code as a held file,
  // and no wait makes it go away.
  auto busy = [&](DWORD code) {
    if (!detail::heldByAnother(code)) return false;
    const DWORD attributes = GetFileAttributesW(wideTo->c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  };
  const DWORD code = detail::retryWhileBusy(move, busy, ctx, retry);
  if (code == ERROR_CANCELLED) {
    if (Error e = ctx.err()) return e;
  }
  return code ? Error::fromSystem("rename", static_cast<int>(code), to) : Error();
}

}  // namespace tarro
