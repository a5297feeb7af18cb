// The read side of the store: the builds in versions/, each checked whole
// against the signed manifest it keeps, and the one to launch.
#include "base/codec.h"
#include "platform/fs.h"
#include "update/install/installer.h"
#include "update/install/store.h"

namespace tarro {

Result<Release> folderRelease(const ReleaseSource& source, const std::string& dir) {
  auto bytes = readFile(InstallLayout::manifestIn(dir));
  if (!bytes) return fail(bytes.error());
  return source.verify(*bytes);
}

Result<VerifiedBuild> checkedVersion(const ReleaseSource& source, const InstallLayout& layout,
                                     std::string_view identity, const BuildCheck& check) {
  if (!isDigest(identity)) return fail("no installed game");
  const std::string dir = layout.versionDir(identity);
  auto release = folderRelease(source, dir);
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

Result<std::string> verifiedVersion(const ReleaseSource& source, const InstallLayout& layout,
                                    std::string_view identity, const BuildCheck& check) {
  auto build = checkedVersion(source, layout, identity, check);
  if (!build) return fail(build.error());
  return build->entry;
}

Result<VerifiedBuild> currentBuild(const ReleaseSource& source, const InstallLayout& layout,
                                   const ProgressReports& reports, const Context& ctx) {
  BuildCheck check;
  check.ctx = ctx;
  // A whole build takes seconds to read: the player sees it move.
  if (reports.Notify) {
    check.progress = [&reports](int64_t done, int64_t total) {
      reports.notify({Phase::verifying, done, total, 0});
    };
  }
  InstallState s = readState(layout);
  if (s.Active != s.Failed) {
    auto build = checkedVersion(source, layout, s.Active, check);
    if (build) return build;
    // A check cut short says nothing about the build: no fallback is written.
    if (Error e = ctx.err()) return fail(e);
  }
  if (s.Previous != s.Failed) {
    if (auto build = checkedVersion(source, layout, s.Previous, check)) {
      InstallState repaired = s;
      repaired.Active = s.Previous;
      repaired.Previous.clear();
      if (Error e = writeState(layout, repaired)) return fail(e);
      return build;
    }
    if (Error e = ctx.err()) return fail(e);
  }
  return fail("no verified installation");
}

std::string installedVersion(const InstallLayout& layout) {
  InstallState s = readState(layout);
  if (s.Active.empty()) return "";
  auto bytes = readFile(InstallLayout::manifestIn(layout.versionDir(s.Active)));
  if (!bytes) return "";
  auto envelope = json::decode<Envelope>(*bytes);
  if (!envelope) return "";
  auto payload = base64Decode(envelope->Payload);
  if (!payload) return "";
  auto release = json::decode<Release>(*payload);
  return release ? release->Game.Version : "";
}

}  // namespace tarro
