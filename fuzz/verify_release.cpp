// Every release rule behind the signature: the input is the release
// document, signed here with the test key, so the whole of verify runs on
// it. What an accepted release promises the installer is checked again
// from the outside.
#include <algorithm>
#include <set>

#include "base/unicode_case.h"
#include "fuzz_support.h"
#include "update/install/store.h"
#include "update/release/crypto.h"

using namespace tarro;

namespace {

// What the installer relies on when it joins a path below a version folder.
bool staysInside(const std::string& path) {
  std::filesystem::path root("/root/versions/id");
  std::filesystem::path joined = (root / path).lexically_normal();
  auto [r, j] = std::mismatch(root.begin(), root.end(), joined.begin(), joined.end());
  return r == root.end() && j != joined.end();
}

void checkAccepted(const ReleaseSource& source, const Release& r) {
  fuzz::require(r.Schema == 1 && r.Generation > 0, "schema 1, generation above 0");
  fuzz::require(r.Game.Entry == "TarroMerund.exe", "entry is the game executable");
  fuzz::require(r.Game.Files.size() >= 2 && r.Game.Files.size() <= 64, "2 to 64 game files");
  fuzz::require(!r.News || r.News->valid(), "news shown only when it keeps the rules");

  std::set<std::string> seen;
  int64_t total = 0;
  auto checkAsset = [&](const Asset& a) {
    fuzz::require(safePath(a.Path) && staysInside(a.Path), "asset path stays in its folder");
    fuzz::require(isDigest(a.SHA256), "asset digest is 64 lower-case hex digits");
    fuzz::require(a.Size >= 1 && a.Size <= (int64_t{1} << 31), "asset size in range");
    total += a.Size;
    auto url = source.assetURL(a);
    fuzz::require(url.has_value(), "an accepted asset has a download URL");
    std::string prefix = "https://releases.example.test/launcher/files/" + a.SHA256 + "/";
    fuzz::require(url && url->starts_with(prefix) && url->size() > prefix.size(),
                  "download lies in the folder of its own digest next to the manifest");
  };
  for (const Asset& a : r.Game.Files) {
    checkAsset(a);
    std::string key = lowerCase(a.Path);
    fuzz::require(key != "release.json", "release.json is reserved");
    fuzz::require(seen.insert(key).second, "no two game paths name one file");
  }
  // Windows can make every file's folders: none of them is a file of the
  // release or the launcher's record, in any letter case.
  for (const Asset& a : r.Game.Files) {
    std::string key = lowerCase(a.Path);
    for (size_t slash = key.find('/'); slash != std::string::npos;
         slash = key.find('/', slash + 1)) {
      std::string folder = key.substr(0, slash);
      fuzz::require(folder != "release.json" && !seen.contains(folder),
                    "no folder of one path is another's file");
    }
  }
  checkAsset(r.Launcher);
  fuzz::require(seen.contains("tarromerund.exe") && seen.contains("tarromerund.pck"),
                "executable and pack present");
  fuzz::require(total <= (int64_t{1} << 32), "whole release within 4 GiB");
  fuzz::require(isDigest(gameID(r)), "an accepted release has an identity");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ReleaseSource source = fuzz::verifyingSource();
  std::string_view payload = fuzz::text(data, size);
  auto signature = ed25519Sign(fuzz::testSeed(), payload);
  fuzz::require(signature.has_value(), "the test key signs");
  if (!signature) return 0;
  Envelope envelope{base64Encode(payload), base64Encode(*signature)};
  std::string bytes = json::encodeIndented(envelope);
  if (bytes.size() > maxManifestBytes) return 0;

  auto release = source.verify(bytes);
  if (!release) {
    fuzz::require(release.error().message() != "invalid release signature",
                  "a good signature is never refused as a bad one");
    return 0;
  }
  checkAccepted(source, *release);
  return 0;
}
