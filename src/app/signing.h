#pragma once
// The publisher's offline tools: a new signing key, and a release document
// wrapped into the signed envelope the launcher verifies.
#include <string>

#include "base/error.h"

namespace tarro {

// Creates a new Ed25519 key file at `path`, which must not exist yet
// ("key destination must be new"). Missing parent folders are created; the
// file is readable by its owner only. `publicKeyHex`, when given, receives
// the public half as a launcher build takes it (TM_TRUST_KEY_HEX).
Error generateKey(const std::string& path, std::string* publicKeyHex = nullptr);

// Signs the bytes of the file `release`, exactly as they are, with the key in
// `keyFile` and writes the envelope to `output` ("missing output",
// "invalid private signing key").
Error signRelease(const std::string& release, const std::string& keyFile,
                  const std::string& output);

}  // namespace tarro
