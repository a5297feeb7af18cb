#pragma once
// base64 (standard alphabet, padded) and lower-case hexadecimal.
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarro {

std::string base64Encode(std::string_view bytes);
// CR and LF are skipped; any other character outside the alphabet, or a
// wrongly padded end, is an error.
Result<std::string> base64Decode(std::string_view text);

std::string hexEncode(std::string_view bytes);
// Either letter case; an odd length or a non-hex character is an error.
Result<std::string> hexDecode(std::string_view text);

// The one test for build identities and file digests: ^[a-f0-9]{64}$.
bool isDigest(std::string_view text);

}  // namespace tarro
