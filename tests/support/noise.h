#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarro::test {

// Incompressible bytes that are the same on every platform and every run
// (xorshift64; a zero seed would stay zero, so it starts at 1).
inline std::string noise(size_t size, uint64_t seed) {
  std::string out(size, '\0');
  uint64_t x = seed ? seed : 1;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 56);
  }
  return out;
}

}  // namespace tarro::test
