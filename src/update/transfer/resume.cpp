#include "update/transfer/resume.h"

#include <algorithm>
#include <memory>

#include "platform/file_replace.h"
#include "update/transfer/atomic_file.h"
#include "update/transfer/kept_indexes.h"

namespace tarro::detail {

PartialFile::~PartialFile() {
  if (keep_) return;
  (void)removeFile(path_);
  (void)removeFile(validator());
}

Error PartialFile::commit(const std::string& destination, const Context& ctx) {
  if (Error e = tarro::replaceFile(path_, destination, ctx)) return e;
  keep_ = false;
  return Error();
}

// The validator file holds the validator, and on a line of its own the base
// URL of the host that sent it. One without that line was written when the
// manifest's own host was the only one. A continuation chunk by chunk
// removes the file: its bytes no longer belong to one host's copy.
Resume resumable(const PartialFile& part, const Asset& asset, const std::string& base,
                 const std::string& manifestURL) {
  auto info = lookupPath(part.path());
  if (!info || info->kind != FileKind::regular) return {};
  auto record = readFile(part.validator());
  // Bytes whose host is unknown (a continuation cut off) are worth keeping
  // only where their chunks prove them.
  if (!record) return {.foreign = info->size > 0 && asset.ChunkIndex.has_value()};
  const size_t newline = record->find('\n');
  const std::string validator = record->substr(0, newline);
  const std::string from = newline == std::string::npos ? manifestURL : record->substr(newline + 1);
  if (!sendableValidator(validator)) return {};
  if (info->size <= 0 || info->size >= asset.Size) return {};
  if (from != base) return {.foreign = true};
  return {info->size, validator};
}

bool continuesAt(const HttpResponse& r, const Resume& resume, const Asset& asset) {
  if (r.status != 206 || !r.contentRange || r.validator != resume.validator) return false;
  const HttpContentRange& range = *r.contentRange;
  if (range.first != resume.have || range.last != asset.Size - 1) return false;
  if (range.complete && *range.complete != asset.Size) return false;
  return !r.contentLength || *r.contentLength == asset.Size - resume.have;
}

Result<bool> hashPrefix(const Context& ctx, const std::string& path, int64_t size, Sha256& sha) {
  auto in = File::openRead(path);
  if (!in) return fail(in.error());
  auto buffer = std::make_unique_for_overwrite<char[]>(kDownloadBuffer);
  while (size > 0) {
    if (Error e = ctx.err()) return fail(e);
    auto n = in->read(buffer.get(), static_cast<size_t>(std::min<int64_t>(size, kDownloadBuffer)));
    if (!n) return fail(n.error());
    if (*n == 0) {
      (void)in->close();
      return false;
    }
    sha.update(buffer.get(), *n);
    size -= static_cast<int64_t>(*n);
  }
  if (Error e = in->close()) return fail(e);
  return true;
}

Result<File> startOver(const PartialFile& part, const std::string& validator,
                       const std::string& base, const DownloadHook& hook) {
  auto step = [&](DownloadStep s) {
    if (hook) hook(s);
  };
  auto file = File::createOrTruncate(part.path());
  if (!file) return file;
  Error e = file->sync();
  if (!e) {
    step(DownloadStep::partialCut);
    if (validator.empty()) {
      (void)removeFile(part.validator());
    } else {
      e = tarro::atomicBytes(part.validator(), validator + "\n" + base);
    }
  }
  if (!e) step(DownloadStep::validatorRecorded);
  if (e) {
    (void)file->close();  // Windows cannot delete an open file
    return fail(e);
  }
  return file;
}

Result<bool> takeFinished(const ProgressReports& reports, const Context& ctx,
                          const std::string& partPath, const std::string& destination,
                          int64_t before, int64_t total, const Asset& asset) {
  auto info = lookupPath(partPath);
  if (!info || info->kind != FileKind::regular || info->size != asset.Size) return false;
  Sha256 sha;
  auto whole = hashPrefix(ctx, partPath, asset.Size, sha);
  if (!whole) return fail(whole.error());
  if (*whole && sha.hexDigest() == asset.SHA256) {
    if (Error e = tarro::replaceFile(partPath, destination, ctx)) return fail(e);
    (void)removeFile(InstallLayout::validatorOf(partPath));
    reports.notify({Phase::downloading, before + asset.Size, total, 0});
    return true;
  }
  (void)removeFile(partPath);
  (void)removeFile(InstallLayout::validatorOf(partPath));
  return false;
}

PatchResult continueByChunks(const Fetcher& from, const InstallLayout& layout,
                             const ProgressReports& reports, const Context& ctx,
                             const PartialFile& part, int64_t before, int64_t total,
                             const Asset& asset) {
  auto index = fetchChunkIndex(from, layout, ctx, asset, "kept bytes of another host not used");
  if (!index) {
    return {interrupted(index.error()) ? PatchEnd::resumeLater : PatchEnd::wholeFile,
            index.error()};
  }
  (void)removeFile(part.validator());
  // The kept chunks are done from the first report on; the speed counts
  // only what crossed the line.
  RateSampler rate(reports, RateSampler::FirstReport::atOnce);
  PatchStats stats;
  auto progress = [&](int64_t fetched, int64_t local) {
    if (auto sample = rate.sample(fetched)) {
      reports.notify(
          {Phase::downloading, std::min(before + fetched + local, total), total, sample->speed});
    }
  };
  return assemblePatch(from, ctx, planPatch(*index, LocalChunks()), asset, part.path(), progress,
                       stats);
}

}  // namespace tarro::detail
