// The install transaction and the read side of the store: a release becomes
// the build to start only after it was assembled privately, probed, given
// its signed manifest and moved into its own version folder.
#include <chrono>
#include <set>

#include "base/codec.h"
#include "platform/fs.h"
#include "platform/fs_tree.h"
#include "update/install/installer.h"
#include "update/install/parallel_copies.h"
#include "update/install/patch.h"
#include "update/install/store.h"
#include "update/release/crypto.h"
#include "update/transfer/atomic_file.h"

namespace tarro {

namespace {

// The release stored in a version folder, verified against the trust key.
Result<Release> folderRelease(const Installer& u, const std::string& dir) {
  auto bytes = readFile(joinPath(dir, "release.json"));
  if (!bytes) return fail(bytes.error());
  return u.verify(*bytes);
}

// Where folders go to be removed: a folder is first moved here whole, in
// one rename, and then removed file by file. A removal cut short (a close,
// a crash, a file held busy) leaves the folder here, where the next install
// finishes it, rather than half a build in versions/ without the
// release.json that would let a later clean-up recognise it.
constexpr const char* discardFolder = ".discard";

int64_t nanosecondsSinceEpoch() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Moves `dir` (named `name`) into the discard folder and removes it from there.
Error discardTree(const std::string& root, const std::string& dir, const std::string& name,
                  const Context& ctx) {
  const std::string discard = joinPath(root, discardFolder);
  if (Error e = makeDirs(discard)) return e;
  const std::string aside = joinPath(discard, name + "-" + std::to_string(nanosecondsSinceEpoch()));
  if (Error e = renamePath(dir, aside)) return e;
  return removeTree(aside, ctx);
}

// Whether the folder holds a build of `identity` and nothing else: its
// release.json verifies and names that build, and every file in it is one
// the release lists. Anything else (a link, a file of the player's, a
// release.json that does not verify) keeps the folder where it is.
bool onlyItsBuild(const Installer& u, const std::string& dir, std::string_view identity) {
  auto linked = linkAlongPath(dir);
  if (!linked || *linked) return false;
  auto release = folderRelease(u, dir);
  if (!release || gameID(*release) != identity) return false;
  std::set<std::string> allowed{"release.json"};
  for (const Asset& file : release->Game.Files) allowed.insert(file.Path);
  Error stop = walkTree(dir, [&](const std::string& relative, FileKind kind) -> Error {
    if (kind == FileKind::link) return Error("linked version");
    if (kind == FileKind::directory) return Error();
    if (!allowed.contains(relative)) return Error("foreign file");
    return Error();
  });
  return !stop;
}

// The files an install that did not complete had fetched whole and proven
// (the fault lay elsewhere: a later file, the probe, a close) go back to
// their partial files, where the next download proves them once more and
// takes them instead of fetching them again. `skip` names the digests not
// worth keeping (files the installed build holds, which are copied anyway).
void keepFetchedFiles(const std::string& root, const std::string& staging, const Release& release,
                      const std::set<std::string>& skip, const Context& ctx) {
  for (const Asset& file : release.Game.Files) {
    if (ctx.err()) return;
    if (skip.contains(file.SHA256)) continue;
    const std::string placed = placeIn(staging, file.Path);
    auto info = lookupPath(placed);
    if (!info || info->kind != FileKind::regular || info->size != file.Size) continue;
    const std::string part = partialDownloadPath(root, file.SHA256);
    auto there = lookupPath(part);
    if (!there || there->kind != FileKind::none) continue;
    if (makeDirs(parentPath(part))) continue;
    // The validator belongs to bytes that are no longer there.
    (void)removeFile(part + ".validator");
    (void)renamePath(placed, part);
  }
}

// The digests of the files of the build `identity`, as its release lists them.
std::set<std::string> buildDigests(const Installer& u, std::string_view identity) {
  std::set<std::string> digests;
  if (identity.empty()) return digests;
  auto release = folderRelease(u, u.versionDir(identity));
  if (!release) return digests;
  for (const Asset& file : release->Game.Files) digests.insert(file.SHA256);
  return digests;
}

// What killed runs leave in the root: staging folders, temporaries of
// atomic writes, partial downloads, removals cut short; and builds an
// earlier install found damaged and set aside in quarantine/ (each kept
// until this next install, for a look at what was wrong). Only a partial
// download of a file this release still lists is kept, for the download to
// resume: a game file, or the launcher whose own download was cut off
// moments before in this run; everything else would pile up, one staging
// folder per interrupted update. A cancelled clean-up stops where it is;
// the next install goes on from there.
void removeLeftovers(const Installer& u, const Release& release, const Context& ctx) {
  const std::string& root = u.Root;
  if (auto entries = listDir(joinPath(root, discardFolder))) {
    for (const DirEntry& entry : *entries) {
      if (ctx.err()) return;
      (void)removeTree(joinPath(joinPath(root, discardFolder), entry.name), ctx);
    }
  }
  if (auto entries = listDir(root)) {
    for (const DirEntry& entry : *entries) {
      if (ctx.err()) return;
      if (entry.name.starts_with(".install-")) {
        // A run killed part-way had proven what it fetched, too.
        keepFetchedFiles(root, joinPath(root, entry.name), release,
                         buildDigests(u, u.state().Active), ctx);
      }
      if (entry.name.starts_with(".install-") || strandedTemporary(entry.name)) {
        (void)removeTree(joinPath(root, entry.name), ctx);
      }
    }
  }
  const std::string quarantine = joinPath(root, "quarantine");
  if (auto entries = listDir(quarantine)) {
    for (const DirEntry& entry : *entries) {
      if (ctx.err()) return;
      const std::string dir = joinPath(quarantine, entry.name);
      const std::string_view identity = std::string_view(entry.name).substr(0, 64);
      if (entry.kind == FileKind::directory && isDigest(identity) &&
          onlyItsBuild(u, dir, identity)) {
        (void)discardTree(root, dir, entry.name, ctx);
      }
    }
  }
  std::set<std::string> wanted;
  auto keep = [&](const Asset& file) {
    wanted.insert(file.SHA256);
    wanted.insert(file.SHA256 + ".validator");
  };
  for (const Asset& file : release.Game.Files) keep(file);
  keep(release.Launcher);
  const std::string partials = parentPath(partialDownloadPath(root, "x"));
  if (auto entries = listDir(partials)) {
    for (const DirEntry& entry : *entries) {
      if (ctx.err()) return;
      if (entry.kind != FileKind::regular || !wanted.contains(entry.name)) {
        (void)removeTree(joinPath(partials, entry.name), ctx);
      }
    }
  }
}

// Whether the file at `source` is exactly the asset. A file of the build
// that this run's check passed, still of the size and modification time it
// had then, has the digest it had then: nothing has written it since. Any
// other file is read. The copy hashes the bytes it copies anyway, so a wrong
// answer here could only make the install fail, never accept a bad file.
Result<bool> reusableFile(const Context& ctx, const VerifiedBuild* checked,
                          const std::string& source, const Asset& asset) {
  if (checked) {
    auto known = checked->files.find(asset.Path);
    auto now = lookupPath(source);
    if (known != checked->files.end() && now && now->kind == FileKind::regular &&
        now->size == known->second.seen.size && now->modified == known->second.seen.modified) {
      return known->second.size == asset.Size && known->second.sha256 == asset.SHA256;
    }
  }
  const detail::HashWatch watch{.ctx = &ctx};
  switch (detail::checkFile(source, asset, watch)) {
    case detail::FileVerdict::exact:
      return true;
    case detail::FileVerdict::differs:
      return false;
    case detail::FileVerdict::stopped:
      break;
  }
  return fail(ctx.err());
}

// A file just placed, as it is now: what the staged check compares with.
FileInfo placedFile(const std::string& path) {
  auto file = File::openReadNoFollow(path);
  if (!file) return {};
  auto info = file->info();
  return info ? *info : FileInfo{};
}

}  // namespace

Result<VerifiedBuild> Installer::checkedVersion(std::string_view identity,
                                                const BuildCheck& check) const {
  if (!isDigest(identity)) return fail("no installed game");
  const std::string dir = versionDir(identity);
  auto release = folderRelease(*this, dir);
  if (!release) return fail(release.error());
  if (gameID(*release) != identity) return fail("invalid version identity");
  std::vector<PlacedAsset> files;
  files.reserve(release->Game.Files.size());
  for (const Asset& file : release->Game.Files) files.push_back({placeIn(dir, file.Path), &file});
  std::vector<FileInfo> seen;
  BuildCheck watched = check;
  watched.seen = &seen;
  auto intact = checkFiles(files, watched);
  if (!intact) return fail(intact.error());
  if (!*intact) return fail("installed file verification failed");
  VerifiedBuild build{std::string(identity), joinPath(dir, release->Game.Entry), {}};
  for (size_t i = 0; i < files.size(); ++i) {
    const Asset& file = release->Game.Files[i];
    build.files[file.Path] = {file.SHA256, file.Size, seen[i]};
  }
  return build;
}

Result<std::string> Installer::verifiedVersion(std::string_view identity,
                                               const BuildCheck& check) const {
  auto build = checkedVersion(identity, check);
  if (!build) return fail(build.error());
  return build->entry;
}

Result<VerifiedBuild> Installer::currentBuild(const Context& ctx) const {
  BuildCheck check;
  check.ctx = ctx;
  // A whole build takes seconds to read: the player sees it move.
  if (Notify) {
    check.progress = [this](int64_t done, int64_t total) {
      notify({Phase::verifying, done, total, 0});
    };
  }
  InstallState s = state();
  if (s.Active != s.Failed) {
    auto build = checkedVersion(s.Active, check);
    if (build) return build;
    // A check cut short says nothing about the build: no fallback is written.
    if (Error e = ctx.err()) return fail(e);
  }
  if (s.Previous != s.Failed) {
    if (auto build = checkedVersion(s.Previous, check)) {
      InstallState repaired{s.Previous, "", s.Generation, s.Failed};
      if (Error e = writeState(repaired)) return fail(e);
      return build;
    }
    if (Error e = ctx.err()) return fail(e);
  }
  return fail("no verified installation");
}

Result<std::string> Installer::current() const {
  auto build = currentBuild();
  if (!build) return fail(build.error());
  return build->entry;
}

std::string Installer::installedVersion() const {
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

Result<std::string> Installer::install(const Context& ctx, std::string_view manifest,
                                       const Release& release,
                                       const VerifiedBuild* verified) const {
  Installer steady = *this;
  steady.Notify = SteadyBar::around(Notify);
  return steady.transact(ctx, manifest, release, verified);
}

Result<std::string> Installer::transact(const Context& ctx, std::string_view manifest,
                                        const Release& release,
                                        const VerifiedBuild* verified) const {
  // First of all, so that even an install that ends early (the build is
  // already active) clears what killed runs left. The instance lock is
  // held: no other install is using any of it.
  removeLeftovers(*this, release, ctx);
  useHostsOf(release);
  const std::string identity = gameID(release);
  const InstallState before = state();
  if (identity == before.Failed) return fail("release previously failed to launch");
  if (identity == before.Active) {
    // Checked moments ago in this run, under the same instance lock: a second
    // full read would only double the wait of every check that finds nothing new.
    if (verified && identity == verified->identity) {
      return joinPath(versionDir(identity), release.Game.Entry);
    }
    auto entry = verifiedVersion(identity, {.ctx = ctx});
    if (entry) return entry;
    if (Error e = ctx.err()) return fail(e);
  }

  std::string staging;
  for (int attempt = 0;; ++attempt) {
    staging = joinPath(Root, ".install-" + std::to_string(randomNumber()));
    Error e = makeDirNew(staging);
    if (!e) break;
    if (!alreadyExists(e) || attempt == 99) return fail(e);
  }
  // A close cuts this removal short too; the next install finishes it.
  // What was fetched and proven survives an install that did not complete.
  std::set<std::string> copied;  // digests of the files taken from the active build
  struct RemoveOnReturn {
    const Installer& u;
    const std::string& dir;
    const Release& release;
    const std::set<std::string>& copied;
    const Context& ctx;
    ~RemoveOnReturn() {
      if (lookupPath(dir).value_or(FileInfo{}).kind == FileKind::directory) {
        keepFetchedFiles(u.Root, dir, release, copied, Context());
      }
      (void)removeTree(dir, ctx);
    }
  } removeOnReturn{*this, staging, release, copied, ctx};

  // Reuse plan: files already intact in the active build are copied. The
  // copy hashes what it copies, so the plan may rest on this run's own check
  // of the active build where that still holds; only the rest is read now.
  const std::string activeDir = before.Active.empty() ? "" : versionDir(before.Active);
  const VerifiedBuild* checked =
      verified && verified->identity == before.Active ? verified : nullptr;
  std::vector<bool> reusable;
  int64_t toDownload = 0;
  for (const Asset& file : release.Game.Files) {
    bool reuse = false;
    if (!activeDir.empty()) {
      auto intact = reusableFile(ctx, checked, placeIn(activeDir, file.Path), file);
      if (!intact) return fail(intact.error());
      reuse = *intact;
    }
    reusable.push_back(reuse);
    if (reuse) copied.insert(file.SHA256);
    if (!reuse) toDownload += file.Size;
  }
  // Files that share chunks with the active build are patched: only the
  // chunks it lacks cross the network, and the total says so.
  auto planned = planPatches(*this, ctx, release, reusable, before.Active, checked);
  if (!planned) return fail(planned.error());
  const std::map<size_t, PatchPlan>& patches = *planned;
  for (const auto& [i, plan] : patches) toDownload += plan.fetchBytes - release.Game.Files[i].Size;

  TransferCount count(toDownload);
  std::vector<FileInfo> placed(release.Game.Files.size());
  // Reused files are copied on threads of their own while the others
  // download: a copy waits on the disk and its hash, a download on the line,
  // and copies side by side use every core. Each copy records the identity
  // of the file it made from that file's own handle.
  std::vector<size_t> copies;
  for (size_t i = 0; i < reusable.size(); ++i) {
    if (reusable[i]) copies.push_back(i);
  }
  if (!copies.empty()) notify(count.at(Phase::verifying, 0));
  // The downloads run under a context of their own, which a failed copy
  // ends at once: the install is lost either way, and the line need not
  // bring the rest of a large file first. Their cancellation is then only
  // the echo of the copy's failure, which is what the install reports.
  const Context fetching = ctx.withCancel();
  ParallelCopies copying(
      ctx, copies.size(),
      [&](size_t k, const Context& copyCtx) {
        const size_t i = copies[k];
        const Asset& file = release.Game.Files[i];
        return copyVerified(placeIn(activeDir, file.Path), placeIn(staging, file.Path), file,
                            copyCtx, &placed[i]);
      },
      [fetching] { fetching.cancel(); });
  auto failure = [&](Error e) {
    if (Error copy = copying.firstError()) return fail(copy);
    return fail(e);
  };
  for (size_t i = 0; i < release.Game.Files.size(); ++i) {
    if (Error e = ctx.err()) return fail(e);
    if (Error e = copying.firstError()) return fail(e);
    const Asset& file = release.Game.Files[i];
    const std::string place = placeIn(staging, file.Path);
    if (reusable[i]) continue;  // copied beside this loop
    if (auto patch = patches.find(i); patch != patches.end()) {
      PatchResult patched = patchFile(*this, fetching, place, count, file, patch->second);
      if (patched.end == PatchEnd::wholeFile) {
        if (Error e = download(fetching, place, count.done(), count.total(), file)) {
          return failure(e);
        }
        count.finish();
      } else if (patched.end != PatchEnd::patched) {
        return failure(patched.error);
      }
    } else {
      count.begin(file.Size);
      if (Error e = download(fetching, place, count.done(), count.total(), file)) {
        return failure(e);
      }
      count.finish();
    }
    placed[i] = placedFile(place);
  }
  if (!copies.empty()) {
    notify(count.at(Phase::verifying, 0));
    if (Error e = copying.finish()) return fail(e);
  }
  // Everything is placed; the staged check follows.
  notify(count.at(Phase::verifying, 0));
  // Each file was hashed as it was written, but two names can still meet in
  // the staging folder (one asset's path is another's folder, or a download
  // moved over a file placed earlier). The build that is probed, and later
  // switched to, is the build as it now lies on disk. Every placement makes
  // a new file (created new, or moved in whole), and nothing writes into
  // one after it is closed: a file that is still the one placed for its
  // path (same id, size and modification time) holds exactly the bytes that
  // were hashed on the way in and is not read again. Any other is hashed.
  std::vector<PlacedAsset> staged;
  staged.reserve(release.Game.Files.size());
  for (const Asset& file : release.Game.Files)
    staged.push_back({placeIn(staging, file.Path), &file});
  auto intact = checkFiles(staged, {.ctx = ctx, .known = &placed});
  if (!intact) return fail(intact.error());
  if (!*intact) return fail("staged build verification failed");
  notify({Phase::verifying, count.total(), count.total(), 0});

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
  } else if (auto intact = verifiedVersion(identity, {.ctx = ctx}); !intact) {
    // Only a folder found broken goes aside, never one whose check was cut short.
    if (Error e = ctx.err()) return fail(e);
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
  cleanVersions(ctx);
  keepChunkIndexes(*this, ctx);
  return joinPath(target, release.Game.Entry);
}

void Installer::cleanVersions(const Context& ctx) const {
  const InstallState s = state();
  const std::string versions = joinPath(Root, "versions");
  auto entries = listDir(versions);
  if (!entries) return;
  for (const DirEntry& entry : *entries) {
    if (ctx.err()) return;
    if (!isDigest(entry.name) || entry.name == s.Active || entry.name == s.Previous ||
        entry.kind != FileKind::directory) {
      continue;
    }
    const std::string dir = joinPath(versions, entry.name);
    if (onlyItsBuild(*this, dir, entry.name)) (void)discardTree(Root, dir, entry.name, ctx);
  }
}

}  // namespace tarro
