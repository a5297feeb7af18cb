#pragma once
// SHA-256, Ed25519 (RFC 8032, plain variant) and OS randomness, over libgcrypt.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarro {

// Streaming SHA-256.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const void* data, size_t size);
  void update(std::string_view data) { update(data.data(), data.size()); }
  // 32 raw bytes; the object is spent afterwards.
  std::string digest();
  // 64 lower-case hex digits.
  std::string hexDigest();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string sha256Hex(std::string_view data);

struct Ed25519KeyPair {
  std::string seed;       // 32 bytes
  std::string publicKey;  // 32 bytes
  // The 64-byte private key form: seed followed by public key.
  std::string privateKey() const { return seed + publicKey; }
};

// A new key pair from the operating system's cryptographic random source.
Result<Ed25519KeyPair> ed25519Generate();
// The public key of a 32-byte seed.
Result<std::string> ed25519PublicKey(std::string_view seed);
// Deterministic 64-byte signature (R || S) of message under a 32-byte seed.
Result<std::string> ed25519Sign(std::string_view seed, std::string_view message);
// True only for a 32-byte key, a 64-byte signature and a valid signature.
bool ed25519Verify(std::string_view publicKey, std::string_view message,
                   std::string_view signature);

// Bytes from the OS cryptographic random source.
Result<std::string> randomBytes(size_t n);
// A random non-negative number for temporary names. Falls back to a clock
// and counter mix if the OS source fails: a name only needs to be unlikely
// to collide, and creation is exclusive anyway.
uint64_t randomNumber();

}  // namespace tarro
