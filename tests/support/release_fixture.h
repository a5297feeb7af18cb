#pragma once
// Signed releases for tests: build a valid Release from file contents, tamper
// with it or with the signed bytes, and lay it out as a static release tree
//
//   <root>/launcher/stable.json
//   <root>/launcher/files/<sha256>/<file name>
//
// so an HTTP server rooted at <root> serves it under .../launcher/stable.json.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/build_settings.h"
#include "update/release/release.h"
#include "update/transfer/chunk_index.h"
#include "update/transfer/chunker.h"
#include "update/updater.h"

namespace tarro::test {

// The test signing key (tests/support/test_key.txt); the test twin of the
// launcher trusts its public half.
struct TestKey {
  std::string seed;       // 32 bytes
  std::string publicKey;  // 32 bytes
  std::string publicKeyHex;
};
const TestKey& testKey();

struct ReleaseFile {
  std::string path;  // inside the version folder, "/" between folders
  std::string bytes;
};

// The smallest game a release accepts: TarroMerund.exe and tarromerund.pck.
std::vector<ReleaseFile> minimalGame();

// An envelope around exactly these payload bytes, signed with `seed`.
std::string signEnvelope(std::string_view payload, std::string_view seed = testKey().seed);

// An envelope signed by the release key `releaseSeed`, with the delegation
// the root (`rootSeed`) gives that key.
std::string delegatedEnvelope(std::string_view payload, std::string_view releaseSeed,
                              int64_t sequence, std::string expires = "2099-01-01T00:00:00Z",
                              std::string_view rootSeed = testKey().seed);

class ReleaseFixture {
 public:
  // A valid release: schema 1, the given generation and game version,
  // launcherVersion "1.0.10", entry "TarroMerund.exe", one asset per file
  // with its digest, size and URL "files/<sha256>/<last path segment>", and
  // the launcher asset at "TarroMerundLauncher.exe".
  explicit ReleaseFixture(std::vector<ReleaseFile> files = minimalGame(),
                          std::string launcherBytes = "launcher executable bytes",
                          int64_t generation = 1, std::string version = "1.0.0");

  // Change freely before signing; payload() and envelope() read it each time.
  Release release;

  // The release document as it will be signed (compact JSON).
  std::string payload() const;
  // payload() in a signed envelope.
  std::string envelope() const { return signEnvelope(payload()); }

  // Contents of every asset the fixture was built with, by digest. Add to
  // it when a tampered release needs a file served that it did not start with.
  std::map<std::string, std::string> content;

  // Writes the envelope (default: envelope()) to <root>/launcher/stable.json
  // and every asset of `release` whose digest is in `content` to
  // <root>/launcher/files/<sha256>/<last segment of its url>.
  void writeTree(const std::filesystem::path& root,
                 std::optional<std::string> envelopeBytes = std::nullopt) const;
};

// A release source that verifies with the test key against `url`.
ReleaseSource verifyingSource(
    std::string url = "https://releases.example.test/launcher/stable.json",
    bool insecureHTTPAllowed = false);

// What a test build of the launcher is given to update from `manifestURL`:
// the test key, launcher version 1.0.10, plain HTTP allowed.
BuildSettings testBuildSettings(std::string manifestURL);

// The chunk index of bytes held in memory, cut as the release builder cuts a file.
ChunkIndex chunkIndexOf(std::string_view data, const ChunkParams& params = releaseChunkParams);

// Asset of the given bytes, as the fixture makes them.
Asset assetFor(const std::string& path, std::string_view bytes);

// Names anywhere under the install root `root` that an interrupted or
// finished install must not leave behind: staging folders (".install-"),
// partial downloads (".part") and temporaries of atomic writes (".pending-").
std::vector<std::string> installLeftovers(const std::string& root);

}  // namespace tarro::test
