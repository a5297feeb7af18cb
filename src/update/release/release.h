#pragma once
// The signed release: envelope, manifest records and the rules that decide
// whether a release may be trusted.
//
// The release room, the lowest of the updater's four: what a release is and
// whether to trust it (this file, the JSON rules, signatures and digests,
// URLs). It touches neither the network nor the install root, and uses only
// base and platform.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/build_settings.h"
#include "base/languages.h"
#include "update/release/json.h"

namespace tarro {

struct Envelope {
  std::string Payload;    // release document bytes, base64
  std::string Signature;  // 64-byte Ed25519 signature, base64
  template <class V>
  void fields(V& v) {
    v("payload", Payload);
    v("signature", Signature);
  }
};

// A file's chunk index, named by its own digest and size. Launchers that
// predate it skip the member; without it a file is fetched whole.
struct ChunkIndexRef {
  std::string SHA256;
  int64_t Size = 0;
  template <class V>
  void fields(V& v) {
    v("sha256", SHA256);
    v("size", Size);
  }
};

struct Asset {
  std::string Path;
  std::string URL;
  std::string SHA256;
  int64_t Size = 0;
  std::optional<ChunkIndexRef> ChunkIndex;
  template <class V>
  void fields(V& v) {
    v("path", Path);
    v("url", URL);
    v("sha256", SHA256);
    v("size", Size);
    v("chunkIndex", ChunkIndex, json::omitEmpty);
  }
};

struct GameRelease {
  std::string Version;
  std::string Entry;
  std::vector<Asset> Files;
  template <class V>
  void fields(V& v) {
    v("version", Version);
    v("entry", Entry);
    v("files", Files);
  }
};

struct NewsItem {
  std::string Title;
  std::string Text;
  template <class V>
  void fields(V& v) {
    v("title", Title);
    v("text", Text);
  }
};

// A list of items per language of the launcher's table (base/languages.h),
// each under its code, in the table's order.
struct ReleaseNews {
  std::vector<std::vector<NewsItem>> lists = std::vector<std::vector<NewsItem>>(languages().size());
  // The list of a code of the table. Any other code is a programming error,
  // and ends the process.
  std::vector<NewsItem>& operator[](std::string_view code);
  const std::vector<NewsItem>& operator[](std::string_view code) const;
  template <class V>
  void fields(V& v) {
    const std::span<const Language> all = languages();
    for (size_t i = 0; i < all.size(); ++i) {
      // The codes are string literals, so their bytes end in a NUL.
      v(all[i].code.data(), lists[i],
        all[i].news == NewsMember::always ? json::none : json::omitEmpty);
    }
  }
  // The news rule: the source language (English) has an item, at most 5 per
  // language, titles 1..120 and texts 0..240 code points.
  bool valid() const;
};

struct Release {
  int64_t Schema = 0;
  int64_t Generation = 0;
  std::string LauncherVersion;
  Asset Launcher;
  GameRelease Game;
  std::optional<ReleaseNews> News;
  // Further hosts holding the release's files, each a base URL against
  // which the files' URLs resolve as they do against the manifest's.
  // Launchers that predate the member skip it and use the manifest's host.
  std::vector<std::string> FileHosts;
  // Whether the installed build may not be played until this release is
  // installed. Absent means required, as every release before the member was.
  bool Required = true;
  template <class V>
  void fields(V& v) {
    v("schema", Schema);
    v("generation", Generation);
    v("launcherVersion", LauncherVersion);
    v("launcher", Launcher);
    v("game", Game);
    v("news", News, json::omitEmpty);
    v("fileHosts", FileHosts, json::omitEmpty);
    v("required", Required);
  }
};

// The most file hosts a release may name.
inline constexpr size_t maxFileHosts = 8;

// The largest chunk index a manifest may name: a 2 GiB file cut at the
// smallest chunk size the format allows stays well below it.
inline constexpr int64_t maxChunkIndexBytes = int64_t{64} << 20;

// The largest envelope verify accepts, in bytes; readers need not take more
// than one byte past it.
inline constexpr size_t maxManifestBytes = 1 << 20;

// Reads a manifest from anything with read(buffer, size) -> Result<size_t>,
// stopping one byte past the limit: verify then refuses an oversized one, and
// a huge file, a device, a pipe or an endless body never fills memory.
template <class Reader>
Result<std::string> readManifestBytes(Reader& reader) {
  std::string data;
  char buffer[64 * 1024];
  while (data.size() <= maxManifestBytes) {
    size_t want = std::min(sizeof buffer, maxManifestBytes + 1 - data.size());
    auto n = reader.read(buffer, want);
    if (!n) return fail(n.error());
    if (*n == 0) break;
    data.append(buffer, *n);
  }
  return data;
}

// True when the path may be used as a relative location inside a version folder.
bool safePath(std::string_view path);

// The signed manifest a version folder keeps beside the game's files, so
// that the folder can be checked and recognised later: no game path may
// take its name.
inline constexpr std::string_view buildManifestName = "release.json";

// Why a game path cannot stand beside the others in one version folder.
// Windows folds letter case in names, so paths are compared in lower case
// (the fold of lowerCase) wherever a launcher or a publisher meets them.
enum class PathClash {
  none,
  reserved,       // buildManifestName, the launcher's own record, or a folder of that name
  sameFile,       // another path in another letter case
  fileAndFolder,  // a folder on one path is the other's file
  shortName,      // a name Windows could also give another file (shortNameShape)
};

// Whether a path component has the shape of an 8.3 short name with a "~" in
// it: at most 8 characters before its only dot and at most 3 after it.
bool shortNameShape(std::string_view component);

// The game paths of one release, added one by one: verify and the
// publisher's tool both decide with it, so neither accepts what the other
// refuses.
class ReleasePaths {
 public:
  // How `path` clashes with the paths added before it; none adds it.
  PathClash add(std::string_view path);
  // The earlier path the last clash was with (sameFile and fileAndFolder).
  const std::string& clashedWith() const { return clashedWith_; }
  // Whether a path equal to this one in lower case was added.
  bool holds(std::string_view path) const;

 private:
  // Lower case to the path as it was added: every file, and every folder
  // on the paths with the first path that passed through it.
  std::map<std::string, std::string, std::less<>> files_, folders_;
  std::string clashedWith_;
};

// A release path ("/" between folders) as a path below `dir`.
std::string placeIn(const std::string& dir, std::string_view releasePath);

// Where a release puts a file, relative to the manifest: a folder named
// after the file's own digest, holding it under its own file name.
std::string publishedAssetURL(std::string_view sha256, std::string_view path);
// The asset's chunk index lies beside it, named after the index's digest.
// Empty when the asset names no index.
std::string chunkIndexURL(const Asset& asset);

// Whether a release may name `url` as a host of its files: https (or http
// where the build allows it), a host, a path ending in "/", no credentials,
// query or fragment.
bool validFileHost(std::string_view url, bool insecureAllowed);

// Where releases come from and which key signs them: enough to decide
// whether a manifest and the addresses it names may be trusted.
struct ReleaseSource {
  std::string URL;
  std::string Key;  // 32-byte Ed25519 trust key
  bool insecureHTTPAllowed = false;
  // Copies of the manifest at URL on other hosts (moreReleaseURLs).
  std::vector<std::string> MoreURLs;

  Result<Release> verify(std::string_view data) const;
  // Whether `data` is an envelope whose signature does not verify against
  // the key (what a publisher fixes by signing again with the right key).
  bool badSignature(std::string_view data) const;
  // The rules verify applies to a decoded document (news aside): the
  // publisher's tools run them on what they are about to publish.
  Error checkRelease(const Release& r) const;
  Result<std::string> assetURL(const Asset& asset) const;
  // Every manifest URL, the channel's own first.
  std::vector<std::string> manifestURLs() const;
  // The bases a release's files may come from, in the order they are
  // tried: the manifest URLs, then the release's own file hosts.
  std::vector<std::string> fileBases(const Release& r) const;
};

// The source the build settings name: "launcher trust key missing",
// "invalid release channel".
Result<ReleaseSource> releaseSource(const BuildSettings& settings);

}  // namespace tarro
