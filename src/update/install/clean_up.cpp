#include "update/install/clean_up.h"

#include <chrono>

#include "base/codec.h"
#include "platform/fs.h"
#include "platform/fs_tree.h"
#include "update/install/installer.h"
#include "update/install/store.h"
#include "update/transfer/atomic_file.h"

namespace tarro {

namespace {

int64_t nanosecondsSinceEpoch() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Moves `dir` (named `name`) into the discard folder and removes it from there.
Error discardTree(const InstallLayout& layout, const std::string& dir, const std::string& name,
                  const Context& ctx) {
  const std::string discard = layout.discard();
  if (Error e = makeDirs(discard)) return e;
  const std::string aside = joinPath(discard, name + "-" + std::to_string(nanosecondsSinceEpoch()));
  if (Error e = renamePath(dir, aside)) return e;
  return removeTree(aside, ctx);
}

// Whether the folder holds a build of `identity` and nothing else: its
// manifest verifies and names that build, and every file in it is one the
// release lists. Anything else (a link, a file of the player's, a manifest
// that does not verify) keeps the folder where it is.
bool onlyItsBuild(const ReleaseSource& source, const std::string& dir, std::string_view identity) {
  auto linked = linkAlongPath(dir);
  if (!linked || *linked) return false;
  auto release = folderRelease(source, dir);
  if (!release || gameID(*release) != identity) return false;
  std::set<std::string> allowed{std::string(buildManifestName)};
  for (const Asset& file : release->Game.Files) allowed.insert(file.Path);
  Error stop = walkTree(dir, [&](const std::string& relative, FileKind kind) -> Error {
    if (kind == FileKind::link) return Error("linked version");
    if (kind == FileKind::directory) return Error();
    if (!allowed.contains(relative)) return Error("foreign file");
    return Error();
  });
  return !stop;
}

// The digests of the files of the build `identity`, as its release lists them.
std::set<std::string> buildDigests(const ReleaseSource& source, const InstallLayout& layout,
                                   std::string_view identity) {
  std::set<std::string> digests;
  if (identity.empty()) return digests;
  auto release = folderRelease(source, layout.versionDir(identity));
  if (!release) return digests;
  for (const Asset& file : release->Game.Files) digests.insert(file.SHA256);
  return digests;
}

}  // namespace

void keepFetchedFiles(const InstallLayout& layout, const std::string& staging,
                      const Release& release, const std::set<std::string>& skip,
                      const Context& ctx) {
  for (const Asset& file : release.Game.Files) {
    if (ctx.err()) return;
    if (skip.contains(file.SHA256)) continue;
    const std::string placed = placeIn(staging, file.Path);
    auto info = lookupPath(placed);
    if (!info || info->kind != FileKind::regular || info->size != file.Size) continue;
    const std::string part = layout.partial(file.SHA256);
    auto there = lookupPath(part);
    if (!there || there->kind != FileKind::none) continue;
    if (makeDirs(layout.partials())) continue;
    // The validator belongs to bytes that are no longer there.
    (void)removeFile(InstallLayout::validatorOf(part));
    (void)renamePath(placed, part);
  }
}

void removeLeftovers(const ReleaseSource& source, const InstallLayout& layout,
                     const Release& release, const Context& ctx) {
  if (auto entries = listDir(layout.discard())) {
    for (const DirEntry& entry : *entries) {
      if (ctx.err()) return;
      (void)removeTree(joinPath(layout.discard(), entry.name), ctx);
    }
  }
  if (auto entries = listDir(layout.root())) {
    for (const DirEntry& entry : *entries) {
      if (ctx.err()) return;
      const std::string path = joinPath(layout.root(), entry.name);
      if (InstallLayout::isStaging(entry.name)) {
        // A run killed part-way had proven what it fetched, too.
        keepFetchedFiles(layout, path, release,
                         buildDigests(source, layout, readState(layout).Active), ctx);
      }
      if (InstallLayout::isStaging(entry.name) || strandedTemporary(entry.name)) {
        (void)removeTree(path, ctx);
      }
    }
  }
  const std::string quarantine = layout.quarantine();
  if (auto entries = listDir(quarantine)) {
    for (const DirEntry& entry : *entries) {
      if (ctx.err()) return;
      const std::string dir = joinPath(quarantine, entry.name);
      const std::string_view identity = std::string_view(entry.name).substr(0, 64);
      if (entry.kind == FileKind::directory && isDigest(identity) &&
          onlyItsBuild(source, dir, identity)) {
        (void)discardTree(layout, dir, entry.name, ctx);
      }
    }
  }
  std::set<std::string> wanted;
  auto keep = [&](const Asset& file) {
    wanted.insert(file.SHA256);
    wanted.insert(InstallLayout::validatorOf(file.SHA256));
  };
  for (const Asset& file : release.Game.Files) keep(file);
  keep(release.Launcher);
  const std::string partials = layout.partials();
  if (auto entries = listDir(partials)) {
    for (const DirEntry& entry : *entries) {
      if (ctx.err()) return;
      if (entry.kind != FileKind::regular || !wanted.contains(entry.name)) {
        (void)removeTree(joinPath(partials, entry.name), ctx);
      }
    }
  }
}

Error quarantineVersion(const InstallLayout& layout, std::string_view identity) {
  const std::string quarantine = layout.quarantine();
  if (Error e = makeDirs(quarantine)) return e;
  const std::string aside =
      joinPath(quarantine, std::string(identity) + std::to_string(nanosecondsSinceEpoch()));
  return renamePath(layout.versionDir(identity), aside);
}

void cleanVersions(const ReleaseSource& source, const InstallLayout& layout, const Context& ctx) {
  const InstallState s = readState(layout);
  auto entries = listDir(layout.versions());
  if (!entries) return;
  for (const DirEntry& entry : *entries) {
    if (ctx.err()) return;
    if (!isDigest(entry.name) || entry.name == s.Active || entry.name == s.Previous ||
        entry.kind != FileKind::directory) {
      continue;
    }
    const std::string dir = layout.versionDir(entry.name);
    if (onlyItsBuild(source, dir, entry.name)) (void)discardTree(layout, dir, entry.name, ctx);
  }
}

}  // namespace tarro
