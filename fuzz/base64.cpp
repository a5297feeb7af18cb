// base64 both ways. Any bytes survive encode then decode. Text that decodes
// is, apart from line ends and the unused low bits before the padding,
// exactly the encoding of what it decoded to.
#include "fuzz_support.h"

using namespace tarro;

namespace {

int sextet(char c) {
  static const std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t at = alphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::text(data, size);

  auto bytes = base64Decode(base64Encode(input));
  fuzz::require(bytes && *bytes == input, "decode(encode(x)) == x");
  std::string hex = hexEncode(input);
  auto unhex = hexDecode(hex);
  fuzz::require(unhex && *unhex == input, "hex round trip");

  auto decoded = base64Decode(input);
  if (!decoded) return 0;
  std::string canonical;
  for (char c : input) {
    if (c != '\r' && c != '\n') canonical += c;
  }
  std::string encoded = base64Encode(*decoded);
  fuzz::require(encoded.size() == canonical.size(), "decoded text has the encoded length");
  if (encoded.size() != canonical.size()) return 0;
  size_t pad = canonical.size() - canonical.find_last_not_of('=') - 1;
  if (canonical.empty()) pad = 0;
  for (size_t i = 0; i < canonical.size(); ++i) {
    if (pad && i == canonical.size() - pad - 1) {
      // One '=' leaves 2 unused bits, two leave 4.
      int mask = pad == 1 ? 0x3C : 0x30;
      fuzz::require((sextet(canonical[i]) & mask) == sextet(encoded[i]),
                    "last sextet before the padding differs only in its unused bits");
    } else {
      fuzz::require(canonical[i] == encoded[i], "encode(decode(x)) is x without line ends");
    }
  }
  return 0;
}
