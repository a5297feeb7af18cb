#pragma once
// The operating system's cryptographic random source, asked directly: keys
// and temporary names never depend on a user-space generator's seeding.
#include <cstddef>

#include "base/error.h"

namespace tarro {

Error systemRandom(void* buffer, size_t size);

}  // namespace tarro
