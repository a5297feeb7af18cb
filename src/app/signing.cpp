#include "app/signing.h"

#include <map>

#include "base/codec.h"
#include "platform/fs.h"
#include "update/install/store.h"
#include "update/release/crypto.h"
#include "update/release/json.h"
#include "update/release/release.h"

namespace tarro {

namespace {

// The key file as written. It is read back as a plain table of texts, so
// only the exact member name "privateKey" counts there.
struct SigningKeyFile {
  std::string PrivateKey;  // base64 of seed (32 bytes) + public key (32 bytes)
  std::string PublicKey;   // hex, the form a launcher build takes as its trust key
  template <class V>
  void fields(V& v) {
    v("privateKey", PrivateKey);
    v("publicKey", PublicKey);
  }
};

}  // namespace

Error generateKey(const std::string& path, std::string* publicKeyHex) {
  auto pair = ed25519Generate();
  if (!pair) return pair.error();
  // Never overwrite: an existing key may be the one every shipped launcher trusts.
  auto existing = lookupPath(path);
  if (!existing || existing->kind != FileKind::none) return Error("key destination must be new");
  SigningKeyFile file{base64Encode(pair->privateKey()), hexEncode(pair->publicKey)};
  if (Error e = atomicJSON(path, file)) return e;
  if (publicKeyHex) *publicKeyHex = file.PublicKey;
  return {};
}

Error signRelease(const std::string& release, const std::string& keyFile,
                  const std::string& output) {
  if (output.empty()) return Error("missing output");
  auto document = readFile(release);
  if (!document) return document.error();
  auto keyBytes = readFile(keyFile);
  if (!keyBytes) return keyBytes.error();
  auto members = json::decode<std::map<std::string, std::string>>(*keyBytes);
  if (!members) return members.error();

  auto privateKey = base64Decode((*members)["privateKey"]);
  if (!privateKey || privateKey->size() != 64) return Error("invalid private signing key");
  std::string seed = privateKey->substr(0, 32);
  // The second half must be the seed's own public key: signing with a key
  // whose halves disagree yields a signature that no one can verify.
  auto publicKey = ed25519PublicKey(seed);
  if (!publicKey || *publicKey != privateKey->substr(32)) {
    return Error("invalid private signing key");
  }

  auto signature = ed25519Sign(seed, *document);
  if (!signature) return signature.error();
  // The envelope is what a web server serves: readable by its account.
  return atomicJSON(output, Envelope{base64Encode(*document), base64Encode(*signature)},
                    NewFileAccess::published);
}

}  // namespace tarro
