#include "app/make_release.h"

#include <algorithm>
#include <set>
#include <vector>

#include "base/unicode_case.h"
#include "platform/fs.h"
#include "platform/fs_tree.h"
#include "update/install/store.h"
#include "update/release/crypto.h"
#include "update/release/release.h"
#include "update/transfer/chunk_index.h"

namespace tarro {

namespace {

constexpr int64_t maxAssetSize = int64_t{1} << 31;
constexpr int64_t maxReleaseSize = int64_t{1} << 32;

std::string nativePath(std::string_view root, std::string relative) {
  std::replace(relative.begin(), relative.end(), '/', pathSeparator);
  return joinPath(root, relative);
}

bool sameState(const FileInfo& a, const FileInfo& b) {
  return a.size == b.size && a.modified == b.modified;
}

class Publisher {
 public:
  Publisher(std::string folder, const SourceReadHook& hook)
      : folder_(std::move(folder)), hook_(hook) {}

  // Copies one file into the release tree while it is hashed and cut, in
  // one read, so the published bytes, their digest and their index agree.
  Result<Asset> publish(const std::string& source, const std::string& path) {
    std::string incoming =
        joinPath(joinPath(folder_, "files"), ".incoming-" + std::to_string(randomNumber()));
    auto asset = copyInto(source, path, incoming);
    (void)removeFile(incoming);  // gone already after a successful rename
    return asset;
  }

 private:
  Result<Asset> copyInto(const std::string& source, const std::string& path,
                         const std::string& incoming) {
    auto in = File::openReadNoFollow(source);
    if (!in) return fail(in.error());
    auto before = in->info();
    if (!before) return fail(before.error());
    if (before->kind != FileKind::regular) return fail("not a regular file: " + path);
    if (before->size < 1 || before->size > maxAssetSize) {
      return fail("file size outside 1 byte to 2 GiB: " + path);
    }
    if (Error e = makeDirs(parentPath(incoming))) return fail(std::move(e));
    auto out = File::createNew(incoming);
    if (!out) return fail(out.error());

    Sha256 whole;
    ChunkIndex index{releaseChunkParams, 0, {}};
    int64_t read = 0;
    auto reader = [&](void* buffer, size_t size) -> Result<size_t> {
      auto n = in->read(buffer, size);
      if (n) read += static_cast<int64_t>(*n);
      if (hook_) hook_(source);
      return n;
    };
    auto sink = [&](std::string_view chunk) -> Error {
      whole.update(chunk);
      Sha256 part;
      part.update(chunk);
      index.chunks.push_back({static_cast<uint32_t>(chunk.size()), part.digest()});
      return out->writeAll(chunk);
    };
    if (Error e = chunkStream(reader, releaseChunkParams, sink)) return fail(std::move(e));
    auto after = in->info();
    if (!after) return fail(after.error());
    // A file still being written would publish bytes that match neither its
    // old nor its new content.
    if (read != before->size || !sameState(*before, *after)) {
      return fail("file changed while it was read: " + path);
    }
    if (Error e = out->sync()) return fail(std::move(e));
    if (Error e = out->close()) return fail(std::move(e));

    Asset asset;
    asset.Path = path;
    asset.SHA256 = whole.hexDigest();
    asset.Size = read;
    asset.URL = publishedAssetURL(asset.SHA256, path);
    std::string target = nativePath(folder_, asset.URL);
    if (Error e = makeDirs(parentPath(target))) return fail(std::move(e));
    // The tree is content-addressed: a file already there under this digest
    // and size is this file, left by an earlier release.
    auto existing = lookupPath(target);
    if (!existing) return fail(existing.error());
    if (existing->kind != FileKind::regular || existing->size != asset.Size) {
      if (existing->kind != FileKind::none) (void)removeFile(target);
      if (Error e = renamePath(incoming, target)) return fail(std::move(e));
    }

    if (asset.Size >= minIndexedFileSize) {
      index.fileSize = asset.Size;
      std::string data = encodeChunkIndex(index);
      asset.ChunkIndex = ChunkIndexRef{sha256Hex(data), static_cast<int64_t>(data.size())};
      if (Error e = atomicBytes(nativePath(folder_, chunkIndexURL(asset)), data)) {
        return fail(std::move(e));
      }
    }
    return asset;
  }

  std::string folder_;
  const SourceReadHook& hook_;
};

// The build folder's files as release paths, sorted, refused unless a
// launcher would accept every one of them.
Result<std::vector<std::string>> gamePaths(const std::string& folder) {
  auto info = lookupPath(folder);
  if (!info) return fail(info.error());
  if (info->kind != FileKind::directory) return fail("build folder not found: " + folder);
  std::vector<std::string> paths;
  Error walked = walkTree(folder, [&](const std::string& relative, FileKind kind) -> Error {
    if (kind == FileKind::directory) return {};
    if (kind != FileKind::regular) return Error("not a regular file: " + relative);
    paths.push_back(relative);
    return {};
  });
  if (walked) return fail(std::move(walked));
  std::sort(paths.begin(), paths.end());

  std::set<std::string> seen;
  for (const std::string& path : paths) {
    if (!safePath(path)) return fail("unsafe file name: " + path);
    std::string key = lowerCase(path);
    if (key == "release.json") return fail("release.json is reserved: " + path);
    if (!seen.insert(key).second) return fail("file names differ only in letter case: " + path);
  }
  if (paths.size() < 2 || paths.size() > 64) {
    return fail("a release has 2 to 64 game files, not " + std::to_string(paths.size()));
  }
  if (!seen.contains("tarromerund.exe") || !seen.contains("tarromerund.pck")) {
    return fail("the build folder needs TarroMerund.exe and TarroMerund.pck");
  }
  return paths;
}

}  // namespace

Error makeRelease(const ReleaseBuild& build, const SourceReadHook& afterRead) {
  if (build.output.empty()) return Error("missing output");
  if (build.publishFolder.empty()) return Error("missing publish folder");
  if (build.launcherFile.empty()) return Error("missing launcher file");
  if (build.gameVersion.empty()) return Error("missing game version");
  if (build.launcherVersion.empty()) return Error("missing launcher version");
  if (build.generation < 1) return Error("generation must be at least 1");
  auto paths = gamePaths(build.buildFolder);
  if (!paths) return paths.error();

  Release release;
  release.Schema = 1;
  release.Generation = build.generation;
  release.LauncherVersion = build.launcherVersion;
  release.Game.Version = build.gameVersion;
  release.Game.Entry = "TarroMerund.exe";
  Publisher publisher(build.publishFolder, afterRead);
  int64_t total = 0;
  for (const std::string& path : *paths) {
    auto asset = publisher.publish(nativePath(build.buildFolder, path), path);
    if (!asset) return asset.error();
    total += asset->Size;
    release.Game.Files.push_back(std::move(*asset));
  }
  auto launcher = publisher.publish(build.launcherFile, "TarroMerundLauncher.exe");
  if (!launcher) return launcher.error();
  total += launcher->Size;
  release.Launcher = std::move(*launcher);
  if (total > maxReleaseSize) return Error("a release holds at most 4 GiB");
  return atomicJSON(build.output, release);
}

}  // namespace tarro
