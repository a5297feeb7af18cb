// The signing key file as the sign tool reads it. A key it accepts must
// produce an envelope that its own public half verifies.
#include <map>

#include "app/signing.h"
#include "fuzz_support.h"
#include "platform/fs.h"
#include "update/release/crypto.h"

using namespace tarro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchDir dir;
  static const std::string release = dir.str("release.json"), key = dir.str("key.json"),
                           output = dir.str("signed.json");
  static const bool prepared = (fuzz::putFile(release, "{\"schema\": 1}\n"), true);
  (void)prepared;
  std::string_view keyText = fuzz::text(data, size);
  fuzz::putFile(key, keyText);
  (void)removeFile(output);

  if (Error e = signRelease(release, key, output)) {
    fuzz::require(!e.message().empty(), "a refusal says why");
    fuzz::require(lookupPath(output).value_or(FileInfo{}).kind == FileKind::none,
                  "a refused key writes nothing");
    return 0;
  }
  auto members = json::decode<std::map<std::string, std::string>>(keyText);
  fuzz::require(members.has_value(), "an accepted key file is a table of texts");
  if (!members) return 0;
  auto privateKey = base64Decode((*members)["privateKey"]);
  fuzz::require(privateKey && privateKey->size() == 64, "an accepted private key has 64 bytes");
  if (!privateKey || privateKey->size() != 64) return 0;

  auto written = readFile(output);
  fuzz::require(written.has_value(), "the envelope is written");
  if (!written) return 0;
  auto envelope = json::decode<Envelope>(*written);
  fuzz::require(envelope.has_value(), "the envelope decodes");
  if (!envelope) return 0;
  auto payload = base64Decode(envelope->Payload), signature = base64Decode(envelope->Signature);
  fuzz::require(payload && signature, "the envelope is base64");
  fuzz::require(payload && signature && ed25519Verify(privateKey->substr(32), *payload, *signature),
                "the key's public half verifies what it signed");
  return 0;
}
