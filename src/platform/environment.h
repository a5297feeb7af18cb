#pragma once
// Reading the process environment (UTF-16 on Windows, converted to UTF-8).
#include <string>
#include <string_view>

namespace tarro {

// The variable's value; empty when it is unset or empty.
std::string environmentValue(std::string_view name);

}  // namespace tarro
