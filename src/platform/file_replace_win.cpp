#include <windows.h>

#include "platform/file_replace.h"
#include "base/wide.h"

namespace tarro {

Error replaceFile(const std::string& from, const std::string& to) {
  if (from.find('\0') != std::string::npos || to.find('\0') != std::string::npos) {
    return Error::fromSystem("rename", ERROR_INVALID_NAME, to);
  }
  if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Error::fromSystem("rename", static_cast<int>(GetLastError()), to);
  }
  return {};
}

}  // namespace tarro
