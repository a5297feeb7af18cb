// The install transaction and the read side of the store: a release becomes
// the build to start only after it was assembled privately, probed, given
// its signed manifest and moved into its own version folder.
#include <chrono>
#include <set>

#include "base/codec.h"
#include "platform/fs.h"
#include "platform/fs_tree.h"
#include "update/crypto.h"
#include "update/patch.h"
#include "update/store.h"
#include "update/updater.h"

namespace tarro {

namespace {

// A release path ("/" between folders) as a path below `dir`.
std::string placeIn(const std::string& dir, const std::string& releasePath) {
  std::string p = releasePath;
#ifdef _WIN32
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
#endif
  return joinPath(dir, p);
}

// The release stored in a version folder, verified against the trust key.
Result<Release> folderRelease(const Updater& u, const std::string& dir) {
  auto bytes = readFile(joinPath(dir, "release.json"));
  if (!bytes) return fail(bytes.error());
  return u.verify(*bytes);
}

// What killed runs leave in the root: staging folders, temporaries of
// atomic writes, and partial downloads. Only a partial download of a file
// this release still needs is kept, for the download to resume; everything
// else would pile up, one staging folder per interrupted update.
void removeLeftovers(const std::string& root, const Release& release) {
  if (auto entries = listDir(root)) {
    for (const DirEntry& entry : *entries) {
      if (entry.name.starts_with(".install-") || entry.name.starts_with(".pending-")) {
        (void)removeTree(joinPath(root, entry.name));
      }
    }
  }
  std::set<std::string> wanted;
  for (const Asset& file : release.Game.Files) {
    wanted.insert(file.SHA256);
    wanted.insert(file.SHA256 + ".validator");
  }
  const std::string partials = parentPath(partialDownloadPath(root, "x"));
  if (auto entries = listDir(partials)) {
    for (const DirEntry& entry : *entries) {
      if (entry.kind != FileKind::regular || !wanted.contains(entry.name)) {
        (void)removeTree(joinPath(partials, entry.name));
      }
    }
  }
}

int64_t nanosecondsSinceEpoch() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Result<std::string> Updater::verifiedVersion(std::string_view identity,
                                             const BuildCheck& check) const {
  if (!isDigest(identity)) return fail("no installed game");
  const std::string dir = versionDir(identity);
  auto release = folderRelease(*this, dir);
  if (!release) return fail(release.error());
  if (gameID(*release) != identity) return fail("invalid version identity");
  std::vector<PlacedAsset> files;
  files.reserve(release->Game.Files.size());
  for (const Asset& file : release->Game.Files) files.push_back({placeIn(dir, file.Path), &file});
  if (!allFilesValid(files, check)) return fail("installed file verification failed");
  return joinPath(dir, release->Game.Entry);
}

Result<VerifiedBuild> Updater::currentBuild() const {
  BuildCheck check;
  // A whole build takes seconds to read: the player sees it move.
  if (Notify) {
    check.progress = [this](int64_t done, int64_t total) { notify({"verifying", done, total, 0}); };
  }
  InstallState s = state();
  if (s.Active != s.Failed) {
    if (auto entry = verifiedVersion(s.Active, check)) return VerifiedBuild{s.Active, *entry};
  }
  if (s.Previous != s.Failed) {
    if (auto entry = verifiedVersion(s.Previous, check)) {
      InstallState repaired{s.Previous, "", s.Generation, s.Failed};
      if (Error e = writeState(repaired)) return fail(e);
      return VerifiedBuild{s.Previous, *entry};
    }
  }
  return fail("no verified installation");
}

Result<std::string> Updater::current() const {
  auto build = currentBuild();
  if (!build) return fail(build.error());
  return build->entry;
}

std::string Updater::installedVersion() const {
  InstallState s = state();
  if (s.Active.empty()) return "";
  auto bytes = readFile(joinPath(versionDir(s.Active), "release.json"));
  if (!bytes) return "";
  auto envelope = json::decode<Envelope>(*bytes);
  if (!envelope) return "";
  auto payload = base64Decode(envelope->Payload);
  if (!payload) return "";
  auto release = json::decode<Release>(*payload);
  return release ? release->Game.Version : "";
}

Result<std::string> Updater::install(const Context& ctx, std::string_view manifest,
                                     const Release& release, std::string_view verified) const {
  // First of all, so that even an install that ends early (the build is
  // already active) clears what killed runs left. The instance lock is
  // held: no other install is using any of it.
  removeLeftovers(Root, release);
  const std::string identity = gameID(release);
  const InstallState before = state();
  if (identity == before.Failed) return fail("release previously failed to launch");
  if (identity == before.Active) {
    // Checked moments ago in this run, under the same instance lock: a second
    // full read would only double the wait of every check that finds nothing new.
    if (identity == verified) return joinPath(versionDir(identity), release.Game.Entry);
    if (auto entry = verifiedVersion(identity)) return entry;
  }

  std::string staging;
  for (int attempt = 0;; ++attempt) {
    staging = joinPath(Root, ".install-" + std::to_string(randomNumber()));
    Error e = makeDirNew(staging);
    if (!e) break;
    if (!alreadyExists(e) || attempt == 99) return fail(e);
  }
  struct RemoveOnReturn {
    const std::string& dir;
    ~RemoveOnReturn() { (void)removeTree(dir); }
  } removeOnReturn{staging};

  // Reuse plan: files already intact in the active build are copied.
  const std::string activeDir = before.Active.empty() ? "" : versionDir(before.Active);
  std::vector<bool> reusable;
  int64_t toDownload = 0;
  for (const Asset& file : release.Game.Files) {
    bool reuse = !activeDir.empty() && validFile(placeIn(activeDir, file.Path), file);
    reusable.push_back(reuse);
    if (!reuse) toDownload += file.Size;
  }
  // Files that share chunks with the active build are patched: only the
  // chunks it lacks cross the network, and the total says so.
  const std::map<size_t, PatchPlan> patches =
      planPatches(*this, ctx, release, reusable, before.Active);
  for (const auto& [i, plan] : patches) toDownload += plan.fetchBytes - release.Game.Files[i].Size;

  int64_t downloaded = 0;
  for (size_t i = 0; i < release.Game.Files.size(); ++i) {
    if (Error e = ctx.err()) return fail(e);
    const Asset& file = release.Game.Files[i];
    const std::string place = placeIn(staging, file.Path);
    if (reusable[i]) {
      notify({"verifying", downloaded, toDownload, 0});
      if (Error e = copyVerified(placeIn(activeDir, file.Path), place, file)) return fail(e);
    } else if (auto patch = patches.find(i); patch != patches.end()) {
      bool fellBack = false;
      if (Error e =
              patchFile(*this, ctx, place, downloaded, toDownload, file, patch->second, fellBack)) {
        return fail(e);
      }
      if (fellBack) {
        toDownload += file.Size - patch->second.fetchBytes;
        if (Error e = download(ctx, place, downloaded, toDownload, file)) return fail(e);
        downloaded += file.Size;
      } else {
        downloaded += patch->second.fetchBytes;
      }
    } else {
      if (Error e = download(ctx, place, downloaded, toDownload, file)) return fail(e);
      downloaded += file.Size;
    }
  }
  // Each file was checked as it arrived, but two names can still meet in
  // the staging folder (one asset's path is another's folder, or a download
  // moved over a file placed earlier). The build that is probed, and later
  // switched to, is the build as it now lies on disk: checked on every core,
  // like the check before each start.
  std::vector<PlacedAsset> staged;
  staged.reserve(release.Game.Files.size());
  for (const Asset& file : release.Game.Files)
    staged.push_back({placeIn(staging, file.Path), &file});
  if (!allFilesValid(staged)) return fail("staged build verification failed");
  notify({"verifying", toDownload, toDownload, 0});

  if (Probe) {
    if (Error e = Probe(joinPath(staging, release.Game.Entry))) return fail(e);
  }
  if (Error e = atomicBytes(joinPath(staging, "release.json"), manifest)) return fail(e);

  const std::string versions = joinPath(Root, "versions");
  if (Error e = makeDirs(versions)) return fail(e);
  const std::string target = versionDir(identity);
  auto existing = lookupPath(target);
  if (!existing) return fail(existing.error());
  if (existing->kind == FileKind::none) {
    if (Error e = renamePath(staging, target)) return fail(e);
  } else if (!verifiedVersion(identity)) {
    const std::string quarantine = joinPath(Root, "quarantine");
    if (Error e = makeDirs(quarantine)) return fail(e);
    const std::string aside =
        joinPath(quarantine, identity + std::to_string(nanosecondsSinceEpoch()));
    if (Error e = renamePath(target, aside)) return fail(e);
    if (Error e = renamePath(staging, target)) return fail(e);
  }

  InstallState after;
  after.Active = identity;
  after.Previous = identity == before.Active ? before.Previous : before.Active;
  after.Generation = release.Generation;
  if (Error e = writeState(after)) return fail(e);
  cleanVersions();
  keepChunkIndexes(*this, ctx);
  return joinPath(target, release.Game.Entry);
}

void Updater::cleanVersions() const {
  const InstallState s = state();
  const std::string versions = joinPath(Root, "versions");
  auto entries = listDir(versions);
  if (!entries) return;
  for (const DirEntry& entry : *entries) {
    if (!isDigest(entry.name) || entry.name == s.Active || entry.name == s.Previous ||
        entry.kind != FileKind::directory) {
      continue;
    }
    const std::string dir = joinPath(versions, entry.name);
    auto linked = linkAlongPath(dir);
    if (!linked || *linked) continue;
    auto release = folderRelease(*this, dir);
    if (!release || gameID(*release) != entry.name) continue;

    std::set<std::string> allowed{"release.json"};
    for (const Asset& file : release->Game.Files) allowed.insert(file.Path);
    Error stop = walkTree(dir, [&](const std::string& relative, FileKind kind) -> Error {
      if (kind == FileKind::link) return Error("linked version");
      if (kind == FileKind::directory) return Error();
      if (!allowed.contains(relative)) return Error("foreign file");
      return Error();
    });
    if (!stop) (void)removeTree(dir);
  }
}

}  // namespace tarro
