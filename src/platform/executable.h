#pragma once
// Files the launcher writes are private and not runnable; the ones it is
// about to start (a staged launcher, a launcher moved into place) must be.
#include <string>

#include "base/error.h"

namespace tarro {

// Lets the owner run the file (0700 on POSIX). Windows decides by the
// name's extension, so there nothing changes.
Error markExecutable(const std::string& path);

}  // namespace tarro
