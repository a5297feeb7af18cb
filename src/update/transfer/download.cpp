// A release file streamed from the server with its size and digest checked
// on the way, one host at a time, into the asset's partial file; what an
// attempt keeps for the next one is decided in resume.h.
#include "update/transfer/download.h"

#include <memory>
#include <optional>

#include "platform/fs.h"
#include "update/release/crypto.h"
#include "update/transfer/resume.h"

namespace tarro {

namespace detail {

namespace {

// The answer is not the file: the wrong status or length, more bytes than
// the file has, or bytes whose digest is not the file's.
Error answerMismatch(const char* what) { return Error(what).byHost(); }

// Streams the body into the open partial file, which already holds `have`
// bytes (already fed to `sha`); the destination is not touched. `digestFailed`
// tells a whole file that is not the asset's from every other failure.
Error receive(const ProgressReports& reports, HttpBody& body, File& part, Sha256& sha, int64_t have,
              int64_t before, int64_t total, const Asset& asset, bool& digestFailed,
              int64_t& received) {
  auto buffer = std::make_unique_for_overwrite<char[]>(kDownloadBuffer);
  RateSampler rate(reports);
  received = 0;  // this attempt's bytes: the speed counts only these
  for (;;) {
    auto n = body.read(buffer.get(), kDownloadBuffer);
    if (!n) return n.error();
    if (*n == 0) break;
    received += static_cast<int64_t>(*n);
    // Stops an endless or padded body at the first chunk past the size.
    if (have + received > asset.Size) return answerMismatch("oversized download");
    if (Error e = part.writeAll(std::string_view(buffer.get(), *n))) return e;
    sha.update(buffer.get(), *n);
    if (auto sample = rate.sample(received)) {
      reports.notify({Phase::downloading, before + have + received, total, sample->speed});
    }
  }
  if (have + received != asset.Size || sha.hexDigest() != asset.SHA256) {
    digestFailed = true;
    return answerMismatch("download checksum mismatch");
  }
  // The digest covers the kept bytes as they were read before the request:
  // a file cut or grown on this disk since holds other bytes than the ones
  // hashed, whatever the host sent.
  if (auto info = part.info(); !info || info->size != asset.Size) {
    digestFailed = true;
    return Error("download checksum mismatch");
  }
  if (Error e = part.sync()) return e;
  if (Error e = part.close()) return e;
  return Error();
}

// One attempt at the whole file from one host.
class WholeFetch {
 public:
  WholeFetch(const Fetcher& from, const InstallLayout& layout, const ProgressReports& reports,
             const Context& ctx, const std::string& url, const std::string& base,
             const std::string& destination, int64_t before, int64_t total, const Asset& asset,
             const DownloadHook& hook)
      : from_(from),
        layout_(layout),
        reports_(reports),
        ctx_(ctx),
        url_(url),
        base_(base),
        destination_(destination),
        before_(before),
        total_(total),
        asset_(asset),
        hook_(hook) {}

  Error run() {
    resume_ = resumable(part_, asset_, base_, from_.source.URL);
    if (resume_.foreign && asset_.ChunkIndex) {
      std::optional<Error> continued = continueForeign();
      if (continued) return *continued;
    }
    // Another host's bytes stay until this host has sent something to
    // replace them.
    part_.keep(resume_.foreign);
    if (Error e = hashKept()) return e;
    // A resumed file whose whole digest fails may owe that to the kept
    // bytes as much as to this host's: it is fetched once more from byte 0
    // on the same host, and only a whole answer that fails is the host's.
    for (;;) {
      bool again = false;
      if (Error e = fetchOnce(again)) {
        if (again) continue;
        return e;
      }
      break;
    }
    if (Error moved = part_.commit(destination_, ctx_)) return moved;
    reports_.notify({Phase::downloading, before_ + asset_.Size, total_, 0});
    return Error();
  }

 private:
  void step(DownloadStep s) const {
    if (hook_) hook_(s);
  }

  // The foreign bytes continued chunk by chunk; none when the file is to
  // come whole from this host after all.
  std::optional<Error> continueForeign() {
    PatchResult continued =
        continueByChunks(from_, layout_, reports_, ctx_, part_, before_, total_, asset_);
    switch (continued.end) {
      case PatchEnd::patched:
        if (Error moved = part_.commit(destination_, ctx_)) return moved;
        reports_.notify({Phase::downloading, before_ + asset_.Size, total_, 0});
        return Error();
      case PatchEnd::resumeLater:
        part_.keep();
        return continued.error;
      case PatchEnd::failed:
        return continued.error;
      case PatchEnd::wholeFile:
        break;
    }
    resume_ = {};
    return std::nullopt;
  }

  // Reads the kept bytes again into the digest; a file cut since keeps
  // nothing.
  Error hashKept() {
    if (resume_.have <= 0) return Error();
    auto kept = hashPrefix(ctx_, part_.path(), resume_.have, *sha_);
    if (!kept) {
      part_.keep(interrupted(kept.error()));
      return kept.error();
    }
    if (*kept) {
      step(DownloadStep::prefixHashed);
      // The kept bytes are done from the first report on.
      reports_.notify({Phase::downloading, before_ + resume_.have, total_, 0});
    } else {
      resume_ = {};
      sha_ = std::make_unique<Sha256>();
    }
    return Error();
  }

  // The answer to ask for: the rest after the kept bytes while the host
  // continues them, else the whole file.
  Result<HttpResponse> request() {
    auto response = from_.client().send(ctx_, HttpRequest{url_, resume_.have, resume_.validator});
    if (!response) {
      part_.keep(resume_.have > 0 || resume_.foreign);
      return response;
    }
    if (resume_.have > 0 && !continuesAt(*response, resume_, asset_)) {
      if (response->status == 206 || response->status == 416) {
        // A range that starts elsewhere, of another version, or none the
        // server can give: its bytes cannot follow ours, so the file is
        // fetched whole.
        response->body.reset();
        resume_ = {};
        response = from_.client().send(ctx_, HttpRequest{url_});
        if (!response) return response;
      } else if (response->status == 200) {
        resume_ = {};  // the content changed: the whole of it follows
      } else {
        // A server having a bad moment proves nothing about our bytes.
        part_.keep();
        return fail(answerMismatch("download response mismatch"));
      }
    }
    if (resume_.have == 0 &&
        (response->status != 200 ||
         (response->contentLength && *response->contentLength != asset_.Size))) {
      return fail(answerMismatch("download response mismatch"));
    }
    return response;
  }

  // One request and its body into the partial file. `again` when the file
  // is to be fetched once more from byte 0.
  Error fetchOnce(bool& again) {
    auto response = request();
    if (!response) return std::move(response.error()).withBytes(resume_.have, asset_.Size);
    auto file = [&]() -> Result<File> {
      if (resume_.have > 0) return File::openAppend(part_.path());
      sha_ = std::make_unique<Sha256>();  // whatever a dropped prefix fed it is void now
      return startOver(part_, response->validator, base_, hook_);
    }();
    if (!file) return file.error();
    part_.keep(!response->validator.empty() || resume_.have > 0);
    bool digestFailed = false;
    int64_t received = 0;
    Error e = receive(reports_, *response->body, *file, *sha_, resume_.have, before_, total_,
                      asset_, digestFailed, received);
    if (!e) return Error();
    e = std::move(e).withBytes(resume_.have + received, asset_.Size);
    (void)file->close();  // Windows cannot delete an open file
    if (digestFailed && resume_.have > 0) {
      resume_ = {};
      part_.keep(false);
      again = true;
      return e;
    }
    if (!interrupted(e)) part_.keep(false);
    return e;
  }

  const Fetcher& from_;
  const InstallLayout& layout_;
  const ProgressReports& reports_;
  const Context& ctx_;
  const std::string& url_;
  const std::string& base_;
  const std::string& destination_;
  const int64_t before_;
  const int64_t total_;
  const Asset& asset_;
  const DownloadHook& hook_;
  // Outside the staging folder: no asset path can name it, so a download
  // never lands on a file that an earlier asset of the same build placed.
  PartialFile part_{layout_.partial(asset_.SHA256)};
  Resume resume_;
  std::unique_ptr<Sha256> sha_ = std::make_unique<Sha256>();
};

}  // namespace

Error download(const Fetcher& from, const InstallLayout& layout, const ProgressReports& reports,
               const Context& ctx, const std::string& destination, int64_t before, int64_t total,
               const Asset& asset, const DownloadHook& hook) {
  if (auto url = from.source.assetURL(asset); !url) return url.error();
  if (Error e = makeDirs(parentPath(destination))) return e;
  const std::string partPath = layout.partial(asset.SHA256);
  if (Error e = makeDirs(layout.partials())) return e;
  auto finished = takeFinished(reports, ctx, partPath, destination, before, total, asset);
  if (!finished) return finished.error();
  if (*finished) return Error();
  return from.eachHost(asset.URL, [&](const std::string& url, const std::string& base) {
    return WholeFetch(from, layout, reports, ctx, url, base, destination, before, total, asset,
                      hook)
        .run();
  });
}

}  // namespace detail

bool interrupted(const Error& e) {
  return e.is(ErrorKind::net) || e.is(ErrorKind::eof) || e.is(ErrorKind::deadline) ||
         e.is(ErrorKind::canceled);
}

Error download(const Fetcher& from, const InstallLayout& layout, const ProgressReports& reports,
               const Context& ctx, const std::string& destination, int64_t before, int64_t total,
               const Asset& asset) {
  return detail::download(from, layout, reports, ctx, destination, before, total, asset, nullptr);
}

}  // namespace tarro
