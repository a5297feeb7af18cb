#include "app/make_release.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "app/file_pass.h"
#include "base/text.h"
#include "platform/cpus.h"
#include "platform/file_replace.h"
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

// The launcher's own rules, with the manifest somewhere on an HTTPS host: a
// published document names its files relative to wherever it is uploaded.
const ReleaseSource& launcherRules() {
  static const ReleaseSource rules = [] {
    ReleaseSource u;
    u.URL = "https://publisher.invalid/launcher/stable.json";
    return u;
  }();
  return rules;
}

// A name as it goes into a message: control characters as escapes, so a
// file name in a build folder can never drive the publisher's terminal.
std::string shown(std::string_view name) { return controlsEscaped(name); }

// Whether a launcher accepts this release path, as a path and in the URL
// the release tree gives it (a '#' is fine in a name but not in that URL).
bool launcherAcceptsPath(const std::string& path) {
  Asset probe;
  probe.Path = path;
  probe.SHA256 = std::string(64, '0');
  probe.URL = publishedAssetURL(probe.SHA256, path);
  return safePath(path) && launcherRules().assetURL(probe).has_value();
}

class Publisher {
 public:
  Publisher(std::string folder, const SourceReadHook& hook, ReleaseProgress* progress)
      : folder_(std::move(folder)), hook_(hook), progress_(progress) {}

  // Copies one file into the release tree while it is hashed and cut, in
  // one read, so the published bytes, their digest and their index agree.
  // Safe to call for several files at once.
  Result<Asset> publish(const std::string& source, const std::string& path) const {
    std::string incoming =
        joinPath(joinPath(folder_, "files"), ".incoming-" + std::to_string(randomNumber()));
    auto asset = copyInto(source, path, incoming);
    (void)removeFile(incoming);  // gone already after a successful rename
    if (progress_) ++progress_->filesDone;
    return asset;
  }

 private:
  Result<Asset> copyInto(const std::string& source, const std::string& path,
                         const std::string& incoming) const {
    auto in = File::openReadNoFollow(source);
    if (!in) return fail(in.error());
    auto before = in->info();
    if (!before) return fail(before.error());
    if (before->kind != FileKind::regular) return fail("not a regular file: " + path);
    if (before->size < 1 || before->size > maxAssetSize) {
      return fail("file size outside 1 byte to 2 GiB: " + path);
    }
    if (Error e = makeDirs(parentPath(incoming), NewFileAccess::published)) {
      return fail(std::move(e));
    }
    auto out = File::createNew(incoming, NewFileAccess::published);
    if (!out) return fail(out.error());

    auto pass = passFile(*in, *out, [&](size_t n) {
      if (progress_) progress_->bytesRead += static_cast<int64_t>(n);
      if (hook_) hook_(source);
    });
    if (!pass) return fail(pass.error());
    // A file still being written would publish bytes that match neither its
    // old nor its new content; one replaced under its name meanwhile is not
    // what the build folder now holds.
    auto after = in->info();
    if (!after) return fail(after.error());
    auto now = File::openReadNoFollow(source);
    if (!now) return fail("file changed while it was read: " + path);
    auto nowInfo = now->info();
    if (!nowInfo) return fail(nowInfo.error());
    if (pass->size != before->size || !after->untouchedSince(*before) ||
        !nowInfo->untouchedSince(*before)) {
      return fail("file changed while it was read: " + path);
    }
    if (Error e = out->sync()) return fail(std::move(e));
    if (Error e = out->close()) return fail(std::move(e));

    Asset asset;
    asset.Path = path;
    asset.SHA256 = pass->sha256;
    asset.Size = pass->size;
    asset.URL = publishedAssetURL(asset.SHA256, path);
    std::string target = nativePath(folder_, asset.URL);
    if (Error e = makeDirs(parentPath(target), NewFileAccess::published)) {
      return fail(std::move(e));
    }
    if (auto kept = alreadyPublished(target, asset); !kept) {
      return fail(kept.error());
    } else if (!*kept) {
      if (Error e = replaceFile(incoming, target)) return fail(std::move(e));
    }

    if (asset.Size >= minIndexedFileSize) {
      pass->index.fileSize = asset.Size;
      std::string data = encodeChunkIndex(pass->index);
      asset.ChunkIndex = ChunkIndexRef{sha256Hex(data), static_cast<int64_t>(data.size())};
      // An index already there under its own digest is left as it is: a
      // host may be serving it, and Windows refuses to replace an open file.
      const std::string indexPath = nativePath(folder_, chunkIndexURL(asset));
      if (auto existing = readFile(indexPath); !existing || *existing != data) {
        if (Error e = atomicBytes(indexPath, data, NewFileAccess::published)) {
          return fail(std::move(e));
        }
      }
      if (progress_) ++progress_->indexesWritten;
    }
    return asset;
  }

  // The tree is content-addressed, so a file already there under this
  // digest was left by an earlier release; but an earlier upload may have
  // been cut short or damaged, and players would then fail its digest.
  static Result<bool> alreadyPublished(const std::string& target, const Asset& asset) {
    auto existing = lookupPath(target);
    if (!existing) return fail(existing.error());
    if (existing->kind == FileKind::directory) return fail("not a file: " + target);
    if (existing->kind != FileKind::regular || existing->size != asset.Size) return false;
    auto digest = hashFile(target);
    return digest && *digest == asset.SHA256;
  }

  std::string folder_;
  const SourceReadHook& hook_;
  ReleaseProgress* progress_;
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
    if (kind != FileKind::regular) return Error("not a regular file: " + shown(relative));
    paths.push_back(relative);
    return {};
  });
  if (walked) return fail(std::move(walked));
  std::sort(paths.begin(), paths.end());

  // The launcher's own rule, so a clash is named here, before anything is
  // published, rather than as the launcher's one line at the end.
  ReleasePaths seen;
  for (const std::string& path : paths) {
    if (!launcherAcceptsPath(path)) return fail("unsafe file name: " + shown(path));
    switch (seen.add(path)) {
      case PathClash::none:
        break;
      case PathClash::reserved:
        return fail(std::string(buildManifestName) + " is reserved: " + path);
      case PathClash::sameFile:
        return fail("file names differ only in letter case: " + path);
      case PathClash::fileAndFolder:
        return fail("a file and a folder differ only in letter case: " + seen.clashedWith() + ", " +
                    path);
      case PathClash::shortName:
        return fail("name shaped like a Windows short name (a ~ in 8.3 characters): " + path);
    }
  }
  if (paths.size() < 2 || paths.size() > 64) {
    return fail("a release has 2 to 64 game files, not " + std::to_string(paths.size()));
  }
  if (!seen.holds("TarroMerund.exe") || !seen.holds("TarroMerund.pck")) {
    return fail("the build folder needs TarroMerund.exe and TarroMerund.pck");
  }
  return paths;
}

// The game of the build folder, run before anything is published: a game
// that fails here would fail every player's launcher after the download.
// Files the game writes beside itself meanwhile are not in the list taken
// before it ran, so they are not published.
Error checkBuildGame(const ReleaseBuild& build) {
  if (!build.checkGame) return {};
  return build.checkGame(nativePath(build.buildFolder, "TarroMerund.exe"));
}

// Writes the document only when a launcher, reading it back as it will
// read the signed payload, accepts it.
Error writeDocument(const std::string& output, const Release& release) {
  std::string data = json::encodeIndented(release);
  auto readBack = json::decode<Release>(data);
  if (!readBack) return readBack.error();
  if (Error e = launcherRules().checkRelease(*readBack)) {
    return Error("a launcher would refuse this release: " + e.message());
  }
  return atomicBytes(output, data, NewFileAccess::published);
}

}  // namespace

Error makeRelease(const ReleaseBuild& build, const SourceReadHook& afterRead,
                  ReleaseProgress* progress) {
  if (build.output.empty()) return Error("missing output");
  if (build.publishFolder.empty()) return Error("missing publish folder");
  if (build.launcherFile.empty()) return Error("missing launcher file");
  if (build.gameVersion.empty()) return Error("missing game version");
  if (build.launcherVersion.empty()) return Error("missing launcher version");
  if (build.generation < 1) return Error("generation must be at least 1");
  if (build.fileHosts.size() > maxFileHosts) {
    return Error("at most " + std::to_string(maxFileHosts) + " file hosts");
  }
  for (const std::string& host : build.fileHosts) {
    if (!validFileHost(host, false)) {
      return Error("invalid file host " + shown(host) +
                   ": an https:// address ending in /, without credentials or query");
    }
  }
  if (build.news && !build.news->valid()) return Error("release news breaks the news rules");
  auto paths = gamePaths(build.buildFolder);
  if (!paths) return paths.error();
  if (Error e = checkBuildGame(build)) return e;

  struct Job {
    std::string source;
    std::string path;
    std::optional<Result<Asset>> asset;
  };
  std::vector<Job> jobs;
  for (const std::string& path : *paths)
    jobs.push_back({nativePath(build.buildFolder, path), path});
  jobs.push_back({build.launcherFile, "TarroMerundLauncher.exe"});
  if (progress) {
    int64_t bytes = 0;
    for (const Job& job : jobs) {
      if (auto info = lookupPath(job.source); info) bytes += info->size;
    }
    progress->bytes = bytes;
    progress->files = static_cast<int64_t>(jobs.size());
  }

  // One file per thread at a time; files are taken in order, and the
  // results land in their own slots, so the tree and the document are the
  // same however many ran.
  unsigned threads = build.threads > 0 ? static_cast<unsigned>(build.threads) : usableCpuCount();
  Publisher publisher(build.publishFolder, afterRead, progress);
  std::atomic<size_t> next = 0;
  std::atomic<bool> failed = false;
  auto work = [&] {
    // A failure stops new files only: every file before a failed one still
    // runs, so the error reported is the first in order whatever the timing.
    for (size_t i; !failed && (i = next++) < jobs.size();) {
      jobs[i].asset = publisher.publish(jobs[i].source, jobs[i].path);
      if (!*jobs[i].asset) failed = true;
    }
  };
  std::vector<std::thread> workers;
  for (unsigned i = 1; i < std::min<size_t>(threads, jobs.size()); ++i) {
    workers.emplace_back(work);
  }
  work();
  for (std::thread& t : workers) t.join();

  Release release;
  release.Schema = 1;
  release.Generation = build.generation;
  release.LauncherVersion = build.launcherVersion;
  release.Game.Version = build.gameVersion;
  release.Game.Entry = "TarroMerund.exe";
  release.FileHosts = build.fileHosts;
  release.News = build.news;
  int64_t total = 0;
  for (Job& job : jobs) {
    if (!job.asset) continue;  // after a failure; one before it is reported
    if (!*job.asset) return job.asset->error();
    total += (*job.asset)->Size;
    if (&job == &jobs.back()) {
      release.Launcher = std::move(**job.asset);
    } else {
      release.Game.Files.push_back(std::move(**job.asset));
    }
  }
  if (total > maxReleaseSize) return Error("a release holds at most 4 GiB");
  return writeDocument(build.output, release);
}

}  // namespace tarro
