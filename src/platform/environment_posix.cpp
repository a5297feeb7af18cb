#include <cstdlib>

#include "platform/environment.h"

namespace tarro {

std::string environmentValue(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? value : "";
}

}  // namespace tarro
