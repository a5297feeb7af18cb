#include <windows.h>

#include "base/wide.h"
#include "platform/file_replace.h"
#include "platform/full_path.h"

namespace tarro {

Error replaceFile(const std::string& from, const std::string& to) {
  auto wideFrom = longPath(from), wideTo = longPath(to);
  if (!wideFrom || !wideTo) return Error::fromSystem("rename", ERROR_INVALID_NAME, to);
  if (!MoveFileExW(wideFrom->c_str(), wideTo->c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Error::fromSystem("rename", static_cast<int>(GetLastError()), to);
  }
  return {};
}

}  // namespace tarro
