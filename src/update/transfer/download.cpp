// Release files reach disk either streamed from the server with their size
// and digest checked on the way, or copied from the active build with the
// digest computed over the bytes copied, so an update downloads only what
// changed.
//
// A download that is cut off (a lost line, the launcher closed, the computer
// asleep) keeps what it received in a partial file named by the asset's
// digest, together with the server's validator. The next attempt asks only
// for the rest, and only while the server still has the same content; a
// server that answers otherwise gets a clean restart from byte 0. The final
// check covers the whole file either way, so a resumed file is exactly as
// trusted as one fetched in one go.
#include "update/transfer/download.h"

#include <chrono>
#include <functional>
#include <memory>

#include "platform/file_replace.h"
#include "platform/fs.h"
#include "update/release/crypto.h"
#include "update/transfer/atomic_file.h"
#include "update/transfer/block_writer.h"

namespace tarro {

namespace {

constexpr size_t kDownloadBuffer = 256 * 1024;

std::string validatorPath(const std::string& partPath) { return partPath + ".validator"; }

// Feeds the first `size` bytes of the partial file to the digest. This is
// the disk's time, not the line's: it runs before the request goes out, so
// a slow disk never counts against the stall rule. It stops between blocks
// once the context is done.
Error hashPrefix(const Context& ctx, const std::string& path, int64_t size, Sha256& sha) {
  auto in = File::openRead(path);
  if (!in) return in.error();
  auto buffer = std::make_unique_for_overwrite<char[]>(kDownloadBuffer);
  while (size > 0) {
    if (Error e = ctx.err()) return e;
    auto n = in->read(buffer.get(), static_cast<size_t>(std::min<int64_t>(size, kDownloadBuffer)));
    if (!n) return n.error();
    if (*n == 0) return Error("download checksum mismatch");  // shrank under us
    sha.update(buffer.get(), *n);
    size -= static_cast<int64_t>(*n);
  }
  return in->close();
}

// Streams the body into the open partial file, which already holds `have`
// bytes (already fed to `sha`); the destination is not touched.
Error receive(const Downloader& u, HttpBody& body, File& part, Sha256& sha, int64_t have,
              int64_t before, int64_t total, const Asset& asset) {
  using Clock = std::chrono::steady_clock;
  auto buffer = std::make_unique_for_overwrite<char[]>(kDownloadBuffer);
  const auto start = Clock::now();
  auto lastReport = start;
  int64_t received = 0;  // this attempt's bytes: the speed counts only these
  for (;;) {
    auto n = body.read(buffer.get(), kDownloadBuffer);
    if (!n) return n.error();
    if (*n == 0) break;
    received += static_cast<int64_t>(*n);
    // Stops an endless or padded body at the first chunk past the size.
    if (have + received > asset.Size) return Error("oversized download");
    if (Error e = part.writeAll(std::string_view(buffer.get(), *n))) return e;
    sha.update(buffer.get(), *n);
    auto now = Clock::now();
    if (now - lastReport >= kReportInterval) {
      double seconds = std::chrono::duration<double>(now - start).count();
      u.notify({"downloading", before + have + received, total,
                seconds > 0 ? static_cast<double>(received) / seconds : 0});
      lastReport = now;
    }
  }
  if (have + received != asset.Size || sha.hexDigest() != asset.SHA256) {
    return Error("download checksum mismatch");
  }
  if (Error e = part.sync()) return e;
  if (Error e = part.close()) return e;
  return Error();
}

// What an earlier attempt left: the bytes to keep and the validator to ask
// with. Nothing is kept without a validator that can be sent, or when the
// file cannot be a prefix of the asset.
struct Resume {
  int64_t have = 0;
  std::string validator;
};

Resume resumable(const std::string& partPath, const Asset& asset) {
  auto info = lookupPath(partPath);
  auto validator = readFile(validatorPath(partPath));
  if (!info || info->kind != FileKind::regular || !validator || !sendableValidator(*validator)) {
    return {};
  }
  if (info->size <= 0 || info->size >= asset.Size) return {};
  return {info->size, *validator};
}

// Whether a ranged answer continues exactly where the partial file ends, and
// from the same version: a 206 that names another validator is another file,
// whatever the server made of our If-Range.
bool continuesAt(const HttpResponse& r, const Resume& resume, const Asset& asset) {
  if (r.status != 206 || !r.contentRange || r.validator != resume.validator) return false;
  const HttpContentRange& range = *r.contentRange;
  if (range.first != resume.have || range.last != asset.Size - 1) return false;
  if (range.complete && *range.complete != asset.Size) return false;
  return !r.contentLength || *r.contentLength == asset.Size - resume.have;
}

// A fresh start of the partial file: the old bytes are cut (and the cut made
// durable) before the new validator is recorded. In the other order a kill
// between the two would pair old bytes with the new version's validator, and
// the next attempt would join two versions.
Result<File> startOver(const std::string& partPath, const std::string& validator,
                       const std::function<void(detail::DownloadStep)>& step) {
  auto part = File::createOrTruncate(partPath);
  if (!part) return part;
  Error e = part->sync();
  if (!e) {
    step(detail::DownloadStep::partialCut);
    if (validator.empty()) {
      (void)removeFile(validatorPath(partPath));
    } else {
      e = atomicBytes(validatorPath(partPath), validator);
    }
  }
  if (!e) step(detail::DownloadStep::validatorRecorded);
  if (e) {
    (void)part->close();  // Windows cannot delete an open file
    return fail(e);
  }
  return part;
}

}  // namespace

bool interrupted(const Error& e) {
  return e.is(ErrorKind::net) || e.is(ErrorKind::eof) || e.is(ErrorKind::deadline) ||
         e.is(ErrorKind::canceled);
}

std::string partialDownloadPath(const std::string& root, std::string_view digest) {
  return joinPath(joinPath(root, "partial"), digest);
}

Error Downloader::download(const Context& ctx, const std::string& destination, int64_t before,
                           int64_t total, const Asset& asset) const {
  return detail::download(*this, ctx, destination, before, total, asset, nullptr);
}

namespace detail {

Error download(const Downloader& u, const Context& ctx, const std::string& destination,
               int64_t before, int64_t total, const Asset& asset, const DownloadHook& hook) {
  const std::function<void(DownloadStep)> step = [&](DownloadStep s) {
    if (hook) hook(s);
  };
  auto url = u.assetURL(asset);
  if (!url) return url.error();
  if (Error e = makeDirs(parentPath(destination))) return e;

  // Outside the staging folder: no asset path can name it, so a download
  // never lands on a file that an earlier asset of the same build placed.
  const std::string partPath = partialDownloadPath(u.Root, asset.SHA256);
  if (Error e = makeDirs(parentPath(partPath))) return e;
  bool keepPartial = false;  // set once a validator makes the bytes worth keeping
  Error result = [&]() -> Error {
    Resume resume = resumable(partPath, asset);
    auto sha = std::make_unique<Sha256>();
    if (resume.have > 0) {
      if (Error e = hashPrefix(ctx, partPath, resume.have, *sha)) {
        keepPartial = interrupted(e);
        return e;
      }
      step(DownloadStep::prefixHashed);
      // The bar continues where the earlier attempt left it.
      u.notify({"downloading", before + resume.have, total, 0});
    }
    auto response = u.Client->send(ctx, HttpRequest{*url, resume.have, resume.validator});
    if (!response) {
      keepPartial = resume.have > 0;
      return response.error();
    }
    if (resume.have > 0 && !continuesAt(*response, resume, asset)) {
      if (response->status == 206 || response->status == 416) {
        // A range that starts elsewhere, of another version, or none the
        // server can give: its bytes cannot follow ours, so the file is
        // fetched whole.
        response->body.reset();
        resume = {};
        response = u.Client->send(ctx, HttpRequest{*url});
        if (!response) return response.error();
      } else if (response->status == 200) {
        resume = {};  // the content changed: the whole of it follows
      } else {
        // A server having a bad moment proves nothing about our bytes.
        keepPartial = true;
        return Error("download response mismatch");
      }
    }
    if (resume.have == 0 && (response->status != 200 ||
                             (response->contentLength && *response->contentLength != asset.Size))) {
      return Error("download response mismatch");
    }

    auto part = [&]() -> Result<File> {
      if (resume.have > 0) return File::openAppend(partPath);
      sha = std::make_unique<Sha256>();  // whatever a dropped prefix fed it is void now
      return startOver(partPath, response->validator, step);
    }();
    if (!part) return part.error();
    keepPartial = !response->validator.empty() || resume.have > 0;
    Error e = receive(u, *response->body, *part, *sha, resume.have, before, total, asset);
    if (e) {
      (void)part->close();  // Windows cannot delete an open file
      if (!interrupted(e)) keepPartial = false;
      return e;
    }
    if (Error moved = tarro::replaceFile(partPath, destination)) return moved;
    keepPartial = false;
    u.notify({"downloading", before + asset.Size, total, 0});
    return Error();
  }();
  if (!keepPartial) {
    (void)removeFile(partPath);
    (void)removeFile(validatorPath(partPath));
  }
  return result;
}

}  // namespace detail

Error copyVerified(const std::string& source, const std::string& destination, const Asset& asset,
                   const Context& ctx, FileInfo* placed) {
  // One no-follow open serves the kind and size tests, the copy and the
  // digest, so the bytes that were checked are the bytes that were copied:
  // a name swapped for a link or another file in between changes nothing.
  auto in = File::openReadNoFollow(source);
  if (!in) return Error("reuse verification failed");
  auto info = in->info();
  if (!info || info->kind != FileKind::regular || info->size != asset.Size) {
    return Error("reuse verification failed");
  }
  if (Error e = makeDirs(parentPath(destination))) return e;
  auto out = File::createNew(destination);
  if (!out) return out.error();
  Sha256 sha;
  int64_t copied = 0;
  Error copyError = [&]() -> Error {
    // Each block is read and hashed here while the one before it is
    // written; the block handed on is the block that was hashed.
    BlockWriter writer(*out, kDownloadBuffer);
    for (;;) {
      if (Error e = ctx.err()) return e;
      char* block = writer.block();
      auto n = in->read(block, kDownloadBuffer);
      if (!n) return n.error();
      if (*n == 0) break;
      copied += static_cast<int64_t>(*n);
      if (copied > asset.Size) return Error("reuse verification failed");
      sha.update(block, *n);
      if (Error e = writer.put(*n)) return e;
    }
    if (Error e = writer.finish()) return e;
    if (copied != asset.Size || sha.hexDigest() != asset.SHA256) {
      return Error("reuse verification failed");
    }
    if (Error e = out->sync()) return e;
    if (placed) {
      auto info = out->info();
      *placed = info ? *info : FileInfo{};
    }
    return Error();
  }();
  Error closeError = out->close();
  (void)in->close();
  if (!copyError) copyError = closeError;
  // A copy that does not match, or was stopped half-way, never stays where
  // it would be taken for the asset.
  if (copyError) (void)removeFile(destination);
  return copyError;
}

}  // namespace tarro
