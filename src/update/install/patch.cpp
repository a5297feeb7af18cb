#include "update/install/patch.h"

#include <algorithm>

#include "platform/file_replace.h"
#include "platform/fs.h"
#include "update/install/installer.h"
#include "update/install/store.h"
#include "update/transfer/download.h"
#include "update/transfer/kept_indexes.h"

namespace tarro {

namespace {

Result<Release> installedRelease(const ReleaseSource& source, const InstallLayout& layout,
                                 std::string_view identity) {
  if (identity.empty()) return fail("no installed game");
  return folderRelease(source, layout.versionDir(identity));
}

void log(const Fetcher& from, const Asset& asset, const Error& e) {
  from.logLine(
      Error(asset.Path + ": patch not used: " + e.message()).quoting(asset.Path).repeating(e));
}

}  // namespace

Result<std::map<size_t, PatchPlan>> planPatches(const Fetcher& from, const InstallLayout& layout,
                                                const Context& ctx, const Release& release,
                                                const std::vector<bool>& reusable,
                                                std::string_view activeIdentity,
                                                const VerifiedBuild* checked) {
  std::map<size_t, PatchPlan> plans;
  // With several hosts a large file comes in ranges from all of them at
  // once, patched or not: its index is worth fetching even for a first
  // install.
  const bool severalHosts = from.usableHosts() > 1;
  auto spreads = [&](const Asset& file) { return severalHosts && file.Size > 2 * kSpreadPiece; };
  auto installed = installedRelease(from.source, layout, activeIdentity);
  if (!installed && std::none_of(release.Game.Files.begin(), release.Game.Files.end(), spreads)) {
    return plans;
  }
  const std::string dir = installed ? layout.versionDir(activeIdentity) : std::string();
  std::vector<LocalFile> files;
  std::map<std::string, const Asset*> installedByPath;
  std::map<std::string, FileInfo> proven;  // by the file's place on disk
  if (installed) {
    for (const Asset& file : installed->Game.Files) {
      if (file.ChunkIndex) files.push_back({placeIn(dir, file.Path), &*file.ChunkIndex, file.Size});
      installedByPath.emplace(file.Path, &file);
    }
    if (checked && checked->identity == activeIdentity) {
      for (const auto& [path, seen] : checked->files) proven[placeIn(dir, path)] = seen.seen;
    }
  }
  // The kept indexes are the fast path: nothing of the build is read.
  LocalChunks local = localChunks(layout, files, ctx);
  for (size_t i = 0; i < release.Game.Files.size(); ++i) {
    if (Error e = ctx.err()) return fail(e);
    const Asset& file = release.Game.Files[i];
    if (reusable[i] || !file.ChunkIndex || (!installed && !spreads(file))) continue;
    auto index = fetchChunkIndex(from, layout, ctx, file);
    if (!index && interrupted(index.error())) return fail(index.error());
    if (!index) continue;
    // Without a kept index cut with the new index's sizes (a build installed
    // from a release without indexes, or by a launcher that did not keep
    // them, or a publisher who changed the sizes), the installed file of the
    // same path is cut here as the release builder cut the new one: one read
    // of it buys a patch instead of the whole file.
    if (auto old = installedByPath.find(file.Path); old != installedByPath.end()) {
      const std::string oldPath = placeIn(dir, file.Path);
      if (!local.covers(oldPath, index->params)) {
        local.merge(localChunks(
            layout, {{.path = oldPath, .size = old->second->Size, .cutWith = index->params}}, ctx));
      }
    }
    PatchPlan plan = planPatch(*index, local);
    for (const std::string& path : plan.files) {
      auto seen = proven.find(path);
      plan.proven.push_back(seen != proven.end() ? seen->second : FileInfo{});
    }
    if (spreads(file)) {
      plans.emplace(i, splitFetches(std::move(plan), kSpreadPiece));
    } else if (worthPatching(plan)) {
      plans.emplace(i, std::move(plan));
    }
  }
  return plans;
}

PatchResult patchFile(const Fetcher& from, const InstallLayout& layout,
                      const ProgressReports& reports, const Context& ctx,
                      const std::string& destination, TransferCount& count, const Asset& asset,
                      const PatchPlan& plan, PatchStats* stats) {
  count.begin(plan.fetchBytes);
  if (Error e = makeDirs(parentPath(destination))) return {PatchEnd::failed, e};
  const std::string partPath = layout.partial(asset.SHA256);
  RateSampler rate(reports);
  auto progress = [&](int64_t fetched, int64_t) {
    auto sample = rate.sample(fetched);
    if (!sample) return;
    // Reading chunks from the installed build is local work: while no byte
    // arrives the bar says so instead of showing a stalled download.
    bool fetching = sample->moved;
    reports.notify(count.at(fetching ? Phase::downloading : Phase::verifying, fetched,
                            fetching ? sample->speed : 0));
  };
  PatchStats own;
  PatchStats& counted = stats ? *stats : own;
  PatchResult result = assemblePatch(from, ctx, plan, asset, partPath, progress, counted, &count);
  if (result.end == PatchEnd::patched) {
    if (Error e = replaceFile(partPath, destination, ctx)) result = {PatchEnd::failed, e};
  }
  switch (result.end) {
    case PatchEnd::patched:
      count.finish();
      reports.notify(count.at(Phase::downloading, 0));
      return result;
    case PatchEnd::resumeLater:
      return result;
    case PatchEnd::wholeFile:
      count.replan(asset.Size);
      log(from, asset, result.error);
      // The partial holds the new file's own chunks up to where the patch
      // gave up. Without a validator the download takes it as bytes no host
      // vouches for: it proves each chunk again by the index and fetches
      // the rest from there, or starts from byte 0 when that cannot be done.
      (void)removeFile(InstallLayout::validatorOf(partPath));
      return result;
    case PatchEnd::failed:
      (void)removeFile(partPath);
      (void)removeFile(InstallLayout::validatorOf(partPath));
      return result;
  }
  return result;
}

Error patchOrDownload(const Fetcher& from, const InstallLayout& layout,
                      const ProgressReports& reports, const Context& ctx,
                      const std::string& destination, const Asset& asset,
                      const std::string& oldFile) {
  const ProgressReports steady = oneTransfer(reports);
  if (asset.ChunkIndex && !oldFile.empty()) {
    if (auto index = fetchChunkIndex(from, layout, ctx, asset)) {
      LocalChunks local = localChunks(layout, {{.path = oldFile, .cutWith = index->params}});
      PatchPlan plan = planPatch(*index, local);
      if (worthPatching(plan)) {
        TransferCount count(plan.fetchBytes);
        PatchResult patched = patchFile(from, layout, steady, ctx, destination, count, asset, plan);
        if (patched.end != PatchEnd::wholeFile) return patched.error;
        return download(from, layout, steady, ctx, destination, count.done(), count.total(), asset);
      }
    }
  }
  return download(from, layout, steady, ctx, destination, 0, asset.Size, asset);
}

void keepChunkIndexes(const Fetcher& from, const InstallLayout& layout, const Context& ctx) {
  const InstallState s = readState(layout);
  auto active = installedRelease(from.source, layout, s.Active);
  auto previous = installedRelease(from.source, layout, s.Previous);
  std::vector<const Release*> wanted;
  if (active) wanted.push_back(&*active);
  if (previous) wanted.push_back(&*previous);
  keepAndPruneIndexes(from, layout, ctx, active ? &*active : nullptr, wanted);
}

}  // namespace tarro
