/*
 * Turns file contents into a signed release and lays it out as a folder tree that can be served.
 * File bytes become assets named by their SHA-256 digest, the release is encoded as compact JSON,
 * and that payload is signed and wrapped in an envelope. The same digests then tie the written
 * files to the assets that list them. Signing defaults to one shared test key, and key or signing
 * failures are thrown as std::runtime_error.
 */
#include "support/release_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "base/codec.h"
#include "support/temp_dir.h"
#include "update/release/crypto.h"
#include "update/release/json.h"

namespace tarro::test {

namespace {

std::string mustHex(std::string_view hex) {
  auto bytes = hexDecode(hex);
  if (!bytes) throw std::runtime_error("bad hex in test key: " + bytes.error().message());
  return *bytes;
}

// "bin/a.dll" gives "a.dll", a path without a slash comes back whole, and one ending in a slash
// gives an empty string.
std::string lastSegment(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

TestKey loadTestKey() {
  const char* dir = std::getenv("TM_TEST_SOURCE_DIR");
  if (!dir) throw std::runtime_error("TM_TEST_SOURCE_DIR is not set");
  std::ifstream in(u8path(dir) / "support" / "test_key.txt");
  std::string comment, seedHex, publicHex;
  // The first line of the file is read only to step past it; the seed and the public key follow,
  // one a line, in hex.
  if (!std::getline(in, comment) || !std::getline(in, seedHex) || !std::getline(in, publicHex)) {
    throw std::runtime_error("cannot read support/test_key.txt");
  }
  TestKey key{mustHex(seedHex), mustHex(publicHex), publicHex};
  // Deriving the public half from the seed makes a mismatched pair fail here, not later as a
  // puzzling signature error.
  auto derived = ed25519PublicKey(key.seed);
  if (!derived || *derived != key.publicKey) {
    throw std::runtime_error("test key halves do not belong together");
  }
  return key;
}

}  // namespace

const TestKey& testKey() {
  // Loaded on the first call and kept until exit, so views of its seed stay valid. If loading
  // throws, the next call tries again.
  static const TestKey key = loadTestKey();
  return key;
}

std::vector<ReleaseFile> minimalGame() {
  return {{"TarroMerund.exe", "game executable bytes"}, {"tarromerund.pck", "game pack bytes"}};
}

std::string signEnvelope(std::string_view payload, std::string_view seed) {
  auto signature = ed25519Sign(seed, payload);
  if (!signature) throw std::runtime_error("signing failed: " + signature.error().message());
  // The signature covers the raw payload bytes, not their base64 text.
  Envelope e{base64Encode(payload), base64Encode(*signature)};
  return json::encodeIndented(e);
}

std::string delegatedEnvelope(std::string_view payload, std::string_view releaseSeed,
                              int64_t sequence, std::string expires, std::string_view rootSeed) {
  auto releaseKey = ed25519PublicKey(releaseSeed);
  if (!releaseKey) throw std::runtime_error("bad release seed");
  // Encoded once, because the root must sign exactly the bytes the envelope carries.
  const std::string document =
      json::encodeCompact(Delegation{hexEncode(*releaseKey), sequence, std::move(expires)});
  auto rootSignature = ed25519Sign(rootSeed, document);
  auto signature = ed25519Sign(releaseSeed, payload);
  if (!rootSignature || !signature) throw std::runtime_error("signing failed");
  Envelope e{base64Encode(payload), base64Encode(*signature),
             SignedDelegation{base64Encode(document), base64Encode(*rootSignature)}};
  return json::encodeIndented(e);
}

Asset assetFor(const std::string& path, std::string_view bytes) {
  Asset a;
  a.Path = path;
  a.SHA256 = sha256Hex(bytes);
  a.URL = "files/" + a.SHA256 + "/" + lastSegment(path);
  a.Size = static_cast<int64_t>(bytes.size());
  return a;
}

ReleaseFixture::ReleaseFixture(std::vector<ReleaseFile> files, std::string launcherBytes,
                               int64_t generation, std::string version) {
  release.Schema = 1;
  release.Generation = generation;
  release.LauncherVersion = "1.0.10";
  release.Game.Version = std::move(version);
  release.Game.Entry = "TarroMerund.exe";
  for (ReleaseFile& f : files) {
    // The digest must be taken before the bytes are moved out below. Files with equal bytes share
    // one entry in `content`.
    release.Game.Files.push_back(assetFor(f.path, f.bytes));
    content[release.Game.Files.back().SHA256] = std::move(f.bytes);
  }
  release.Launcher = assetFor("TarroMerundLauncher.exe", launcherBytes);
  content[release.Launcher.SHA256] = std::move(launcherBytes);
}

std::string ReleaseFixture::payload() const { return json::encodeCompact(release); }

void ReleaseFixture::writeTree(const std::filesystem::path& root,
                               std::optional<std::string> envelopeBytes) const {
  auto launcherDir = root / "launcher";
  // Given bytes are written untouched, even an empty string, so a test can serve a damaged
  // envelope.
  writeFile(launcherDir / "stable.json", envelopeBytes ? *envelopeBytes : envelope());
  auto place = [&](const Asset& a) {
    auto it = content.find(a.SHA256);
    // A digest changed after construction has no content, so its file is silently left out.
    if (it == content.end()) return;
    writeFile(launcherDir / "files" / a.SHA256 / u8path(lastSegment(a.URL)), it->second);
  };
  for (const Asset& a : release.Game.Files) place(a);
  place(release.Launcher);
}

ReleaseSource verifyingSource(std::string url, bool insecureHTTPAllowed) {
  ReleaseSource source;
  source.URL = std::move(url);
  source.Key = testKey().publicKey;
  source.insecureHTTPAllowed = insecureHTTPAllowed;
  return source;
}

BuildSettings testBuildSettings(std::string manifestURL) {
  return {std::move(manifestURL), testKey().publicKeyHex, "1.0.10", "true"};
}

ChunkIndex chunkIndexOf(std::string_view data, const ChunkParams& params) {
  ChunkIndex index{params, static_cast<int64_t>(data.size()), {}};
  size_t at = 0;
  // Returns 0 once the data is used up: 10 bytes read 4 at a time give 4, 4, 2, then 0.
  auto read = [&](void* buffer, size_t size) -> Result<size_t> {
    const size_t n = std::min(size, data.size() - at);
    data.copy(static_cast<char*>(buffer), n, at);
    at += n;
    return n;
  };
  Error e = chunkStream(read, params, [&](std::string_view c) {
    index.chunks.push_back({static_cast<uint32_t>(c.size()), chunkDigest(c)});
    return Error();
  });
  if (e) throw std::runtime_error("chunking failed: " + e.message());
  return index;
}

std::vector<std::string> installLeftovers(const std::string& root) {
  std::vector<std::string> out;
  // Throws if the root does not exist. Folders are visited as well as files, and only bare names
  // are returned, so a name found in two folders appears twice.
  for (auto& e : std::filesystem::recursive_directory_iterator(u8path(root))) {
    std::string name = u8string(e.path().filename());
    if (name.starts_with(".install-") || name.ends_with(".part") || name.starts_with(".pending-")) {
      out.push_back(name);
    }
  }
  return out;
}

}  // namespace tarro::test
