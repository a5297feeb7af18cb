// The install transaction: a release becomes the build to start only after
// it was assembled privately, probed, given its signed manifest and moved
// into its own version folder.
#include <optional>
#include <set>
#include <vector>

#include "platform/fs.h"
#include "platform/fs_tree.h"
#include "update/install/clean_up.h"
#include "update/install/installer.h"
#include "update/install/parallel_copies.h"
#include "update/install/patch.h"
#include "update/install/store.h"
#include "update/release/crypto.h"
#include "update/transfer/atomic_file.h"
#include "update/transfer/copy_verified.h"
#include "update/transfer/download.h"

namespace tarro {

namespace {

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

// The private folder a build is assembled in. Whatever the install ends in,
// it goes (a close cuts this removal short too, and the next install
// finishes it); what was fetched and proven in it survives an install that
// did not complete, in the partial files.
class Staging {
 public:
  Staging(const InstallLayout& layout, const Release& release, const Context& ctx)
      : layout_(layout), release_(release), ctx_(ctx) {}
  ~Staging() {
    if (dir_.empty()) return;
    if (lookupPath(dir_).value_or(FileInfo{}).kind == FileKind::directory) {
      keepFetchedFiles(layout_, dir_, release_, copied, Context());
    }
    (void)removeTree(dir_, ctx_);
  }
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  // Makes the folder under a name no other install uses.
  Error make() {
    for (int attempt = 0;; ++attempt) {
      const std::string dir = layout_.staging(randomNumber());
      Error e = makeDirNew(dir);
      if (!e) {
        dir_ = dir;
        return Error();
      }
      if (!alreadyExists(e) || attempt == 99) return e;
    }
  }

  const std::string& dir() const { return dir_; }
  std::string place(const Asset& file) const { return placeIn(dir_, file.Path); }

  // Digests of the files taken from the active build: not worth keeping.
  std::set<std::string> copied;

 private:
  const InstallLayout& layout_;
  const Release& release_;
  const Context& ctx_;
  std::string dir_;
};

class Transaction {
 public:
  Transaction(const Fetcher& from, const InstallLayout& layout, const ProgressReports& reports,
              const ProbeFunc& probe, const Context& ctx, std::string_view manifest,
              const Release& release, const VerifiedBuild* verified, InstallStats& stats)
      : stats_(stats),
        from_(from),
        layout_(layout),
        reports_(reports),
        probe_(probe),
        ctx_(ctx),
        manifest_(manifest),
        release_(release),
        verified_(verified),
        identity_(gameID(release)) {}

  Result<std::string> run() {
    // First of all, so that even an install that ends early (the build is
    // already active) clears what killed runs left. The instance lock is
    // held: no other install is using any of it.
    removeLeftovers(from_.source, layout_, release_, ctx_);
    from_.useHostsOf(release_);
    before_ = readState(layout_);
    if (identity_ == before_.Failed) return fail("release previously failed to launch");
    if (identity_ == before_.Active) {
      if (auto entry = activeEntry()) return *entry;
    }
    if (Error e = staging_.make()) return fail(e);
    if (Error e = planFiles()) return fail(e);
    if (Error e = placeFiles()) return fail(e);
    if (Error e = checkStaged()) return fail(e);
    if (probe_) {
      if (Error e = probe_(joinPath(staging_.dir(), release_.Game.Entry))) return fail(e);
    }
    if (Error e = atomicBytes(InstallLayout::manifestIn(staging_.dir()), manifest_)) {
      return fail(e);
    }
    if (Error e = switchTo()) return fail(e);
    stats_.installed = true;
    return joinPath(layout_.versionDir(identity_), release_.Game.Entry);
  }

 private:
  // The entry of the active build when it is the release and still intact:
  // nothing to install. None when it is to be installed again.
  std::optional<Result<std::string>> activeEntry() {
    // Checked moments ago in this run, under the same instance lock: a second
    // full read would only double the wait of every check that finds nothing new.
    if (verified_ && identity_ == verified_->identity) {
      return joinPath(layout_.versionDir(identity_), release_.Game.Entry);
    }
    auto entry = verifiedVersion(from_.source, layout_, identity_, {.ctx = ctx_});
    if (entry) return entry;
    if (Error e = ctx_.err()) return Result<std::string>(fail(e));
    return std::nullopt;
  }

  // Reuse plan: files already intact in the active build are copied. The
  // copy hashes what it copies, so the plan may rest on this run's own check
  // of the active build where that still holds; only the rest is read now.
  // Files that share chunks with the active build are patched: only the
  // chunks it lacks cross the network, and the total says so.
  Error planFiles() {
    activeDir_ = before_.Active.empty() ? "" : layout_.versionDir(before_.Active);
    checked_ = verified_ && verified_->identity == before_.Active ? verified_ : nullptr;
    int64_t toDownload = 0;
    for (const Asset& file : release_.Game.Files) {
      bool reuse = false;
      if (!activeDir_.empty()) {
        auto intact = reusableFile(ctx_, checked_, placeIn(activeDir_, file.Path), file);
        if (!intact) return intact.error();
        reuse = *intact;
      }
      reusable_.push_back(reuse);
      if (reuse) staging_.copied.insert(file.SHA256);
      if (reuse) stats_.copied += file.Size;
      if (!reuse) toDownload += file.Size;
    }
    auto planned = planPatches(from_, layout_, ctx_, release_, reusable_, before_.Active, checked_);
    if (!planned) return planned.error();
    patches_ = std::move(*planned);
    for (const auto& [i, plan] : patches_) {
      toDownload += plan.fetchBytes - release_.Game.Files[i].Size;
    }
    count_ = TransferCount(toDownload);
    placed_.resize(release_.Game.Files.size());
    return Error();
  }

  // Reused files are copied on threads of their own while the others
  // download: a copy waits on the disk and its hash, a download on the line,
  // and copies side by side use every core. Each copy records the identity
  // of the file it made from that file's own handle.
  Error placeFiles() {
    std::vector<size_t> copies;
    for (size_t i = 0; i < reusable_.size(); ++i) {
      if (reusable_[i]) copies.push_back(i);
    }
    if (!copies.empty()) reports_.notify(count_.at(Phase::verifying, 0));
    // The downloads run under a context of their own, which a failed copy
    // ends at once: the install is lost either way, and the line need not
    // bring the rest of a large file first. Their cancellation is then only
    // the echo of the copy's failure, which is what the install reports.
    const Context fetching = ctx_.withCancel();
    ParallelCopies copying(
        ctx_, copies.size(),
        [&](size_t k, const Context& copyCtx) {
          const size_t i = copies[k];
          const Asset& file = release_.Game.Files[i];
          return copyVerified(placeIn(activeDir_, file.Path), staging_.place(file), file, copyCtx,
                              &placed_[i]);
        },
        [fetching] { fetching.cancel(); });
    for (size_t i = 0; i < release_.Game.Files.size(); ++i) {
      if (Error e = ctx_.err()) return e;
      if (Error e = copying.firstError()) return e;
      if (reusable_[i]) continue;  // copied beside this loop
      if (Error e = fetchFile(i, fetching)) {
        if (Error copy = copying.firstError()) return copy;
        return e;
      }
    }
    if (!copies.empty()) {
      reports_.notify(count_.at(Phase::verifying, 0));
      if (Error e = copying.finish()) return e;
    }
    return Error();
  }

  // The file at `i`, patched or downloaded into the staging folder.
  Error fetchFile(size_t i, const Context& fetching) {
    const Asset& file = release_.Game.Files[i];
    const std::string place = staging_.place(file);
    if (auto patch = patches_.find(i); patch != patches_.end()) {
      PatchStats read;
      PatchResult patched =
          patchFile(from_, layout_, reports_, fetching, place, count_, file, patch->second, &read);
      if (patched.end == PatchEnd::patched) stats_.patched += read.localRead;
      if (patched.end == PatchEnd::wholeFile) {
        if (Error e = download(from_, layout_, reports_, fetching, place, count_.done(),
                               count_.total(), file)) {
          return e;
        }
        count_.finish();
      } else if (patched.end != PatchEnd::patched) {
        return patched.error;
      }
    } else {
      count_.begin(file.Size);
      if (Error e = download(from_, layout_, reports_, fetching, place, count_.done(),
                             count_.total(), file)) {
        return e;
      }
      count_.finish();
    }
    placed_[i] = placedFile(place);
    return Error();
  }

  // Each file was hashed as it was written, but two names can still meet in
  // the staging folder (one asset's path is another's folder, or a download
  // moved over a file placed earlier). The build that is probed, and later
  // switched to, is the build as it now lies on disk. Every placement makes
  // a new file (created new, or moved in whole), and nothing writes into
  // one after it is closed: a file that is still the one placed for its
  // path (same id, size and modification time) holds exactly the bytes that
  // were hashed on the way in and is not read again. Any other is hashed.
  Error checkStaged() {
    // Everything is placed; the staged check follows.
    reports_.notify(count_.at(Phase::verifying, 0));
    std::vector<PlacedAsset> staged;
    staged.reserve(release_.Game.Files.size());
    for (const Asset& file : release_.Game.Files) staged.push_back({staging_.place(file), &file});
    auto intact = checkFiles(staged, {.ctx = ctx_, .known = &placed_});
    if (!intact) return intact.error();
    if (!*intact) return Error("staged build verification failed");
    reports_.notify({Phase::verifying, count_.total(), count_.total(), 0});
    return Error();
  }

  // The staged build becomes the version folder, unless an intact one is
  // there already; a folder found broken goes to quarantine first. Then the
  // state names it active.
  Error switchTo() {
    if (Error e = makeDirs(layout_.versions())) return e;
    const std::string target = layout_.versionDir(identity_);
    auto existing = lookupPath(target);
    if (!existing) return existing.error();
    if (existing->kind == FileKind::none) {
      if (Error e = renamePath(staging_.dir(), target)) return e;
    } else if (auto intact = verifiedVersion(from_.source, layout_, identity_, {.ctx = ctx_});
               !intact) {
      // Only a folder found broken goes aside, never one whose check was cut short.
      if (Error e = ctx_.err()) return e;
      if (Error e = quarantineVersion(layout_, identity_)) return e;
      if (Error e = renamePath(staging_.dir(), target)) return e;
    }

    // What the switch does not decide (the other channels' generations, a
    // required update still pending) stays as it was.
    InstallState after = before_;
    after.Active = identity_;
    after.Previous = identity_ == before_.Active ? before_.Previous : before_.Active;
    after.Failed.clear();
    after.setGeneration(release_.channelName(), release_.Generation);
    // The release key's sequence came with before_: raised by the manifest
    // fetch before this install began, never lowered.
    if (Error e = writeState(layout_, after)) return e;
    cleanVersions(from_.source, layout_, ctx_);
    keepChunkIndexes(from_, layout_, ctx_);
    return Error();
  }

  InstallStats& stats_;
  const Fetcher& from_;
  const InstallLayout& layout_;
  const ProgressReports& reports_;
  const ProbeFunc& probe_;
  const Context& ctx_;
  const std::string_view manifest_;
  const Release& release_;
  const VerifiedBuild* const verified_;
  const std::string identity_;
  InstallState before_;
  Staging staging_{layout_, release_, ctx_};
  std::string activeDir_;
  const VerifiedBuild* checked_ = nullptr;
  std::vector<bool> reusable_;
  std::map<size_t, PatchPlan> patches_;
  TransferCount count_;
  std::vector<FileInfo> placed_;
};

}  // namespace

Result<std::string> installRelease(const Fetcher& from, const InstallLayout& layout,
                                   const ProgressReports& reports, const ProbeFunc& probe,
                                   const Context& ctx, std::string_view manifest,
                                   const Release& release, const VerifiedBuild* verified,
                                   InstallStats* stats) {
  const ProgressReports steady = oneTransfer(reports);
  InstallStats own;
  return Transaction(from, layout, steady, probe, ctx, manifest, release, verified,
                     stats ? *stats : own)
      .run();
}

}  // namespace tarro
