/*
 * Fills the buffer from getrandom, looping until no byte is left.
 */
#include <sys/random.h>

#include <cerrno>

#include "platform/random.h"

namespace tarro {

Error systemRandom(void* buffer, size_t size) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ssize_t n = getrandom(p, size, 0);
    if (n < 0) {
      // A signal that arrived before any byte is retried, not reported.
      if (errno == EINTR) continue;
      return Error::fromSystem("getrandom", errno);
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return Error();
}

}  // namespace tarro
