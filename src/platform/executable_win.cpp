#include "platform/executable.h"

namespace tarro {

Error markExecutable(const std::string&) { return Error(); }

}  // namespace tarro
