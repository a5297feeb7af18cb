// The manifest as it comes off the wire: envelope JSON, base64 and the
// signature check, through the same verify every caller uses. The seeds are
// signed with the test key, so mutations that keep the signature intact also
// reach the release rules.
#include "fuzz_support.h"
#include "update/install/store.h"

using namespace tarro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ReleaseSource source = fuzz::verifyingSource();
  auto release = source.verify(fuzz::text(data, size));
  if (!release) {
    fuzz::require(!release.error().message().empty(), "a refusal says why");
    return 0;
  }
  fuzz::require(size <= maxManifestBytes, "nothing past the manifest limit is accepted");
  fuzz::require(isDigest(gameID(*release)), "an accepted release has an identity");
  return 0;
}
