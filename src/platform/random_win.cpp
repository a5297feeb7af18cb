/*
 * Fills the buffer piece by piece from the system's preferred generator, stopping at the first
 * failure.
 */
#include <windows.h>
// windows.h first: bcrypt.h relies on its types.
#include <bcrypt.h>

#include "platform/random.h"

namespace tarro {

Error systemRandom(void* buffer, size_t size) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    // BCryptGenRandom counts in a ULONG, so a larger size_t goes in pieces of 256 MiB.
    ULONG chunk = size > 0x10000000 ? 0x10000000 : static_cast<ULONG>(size);
    NTSTATUS status = BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) return Error::fromSystem("BCryptGenRandom", static_cast<int>(status));
    p += chunk;
    size -= chunk;
  }
  return Error();
}

}  // namespace tarro
