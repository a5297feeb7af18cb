#include <sys/stat.h>

#include <cerrno>

#include "platform/executable.h"

namespace tarro {

Error markExecutable(const std::string& path) {
  if (path.find('\0') != std::string::npos) return Error::fromSystem("chmod", EINVAL, path);
  if (::chmod(path.c_str(), S_IRWXU) != 0) return Error::fromSystem("chmod", errno, path);
  return Error();
}

}  // namespace tarro
