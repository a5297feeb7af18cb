// Release files reach disk either streamed from the server with their size
// and digest checked on the way, or copied from the active build with the
// digest computed over the bytes copied, so an update downloads only what
// changed.
#include <chrono>
#include <memory>

#include "platform/file_replace.h"
#include "platform/fs.h"
#include "update/crypto.h"
#include "update/store.h"
#include "update/updater.h"

namespace tarro {

namespace {

constexpr size_t kDownloadBuffer = 256 * 1024;
constexpr auto kReportInterval = std::chrono::milliseconds(100);

// Streams the body into the open temporary file; the destination is not touched.
Error receive(const Updater& u, HttpBody& body, File& part, int64_t before, int64_t total,
              const Asset& asset) {
  using Clock = std::chrono::steady_clock;
  auto buffer = std::make_unique_for_overwrite<char[]>(kDownloadBuffer);
  Sha256 sha;
  const auto start = Clock::now();
  auto lastReport = start;
  int64_t received = 0;
  for (;;) {
    auto n = body.read(buffer.get(), kDownloadBuffer);
    if (!n) return n.error();
    if (*n == 0) break;
    received += static_cast<int64_t>(*n);
    // Stops an endless or padded body at the first chunk past the size.
    if (received > asset.Size) return Error("oversized download");
    if (Error e = part.writeAll(std::string_view(buffer.get(), *n))) return e;
    sha.update(buffer.get(), *n);
    auto now = Clock::now();
    if (now - lastReport >= kReportInterval) {
      double seconds = std::chrono::duration<double>(now - start).count();
      u.notify({"downloading", before + received, total,
                seconds > 0 ? static_cast<double>(received) / seconds : 0});
      lastReport = now;
    }
  }
  if (received != asset.Size || sha.hexDigest() != asset.SHA256) {
    return Error("download checksum mismatch");
  }
  if (Error e = part.sync()) return e;
  if (Error e = part.close()) return e;
  return Error();
}

}  // namespace

std::string partialDownloadPath(const std::string& root, std::string_view digest) {
  return joinPath(joinPath(root, "partial"), digest);
}

Error Updater::download(const Context& ctx, const std::string& destination, int64_t before,
                        int64_t total, const Asset& asset) const {
  auto url = assetURL(asset);
  if (!url) return url.error();
  if (Error e = makeDirs(parentPath(destination))) return e;

  // Outside the staging folder: no asset path can name it, so a download
  // never lands on a file that an earlier asset of the same build placed.
  const std::string partPath = partialDownloadPath(Root, asset.SHA256);
  if (Error e = makeDirs(parentPath(partPath))) return e;
  Error result = [&]() -> Error {
    auto response = Client->get(ctx, *url);
    if (!response) return response.error();
    if (response->status != 200 ||
        (response->contentLength && *response->contentLength != asset.Size)) {
      return Error("download response mismatch");
    }
    auto part = File::createOrTruncate(partPath);
    if (!part) return part.error();
    Error e = receive(*this, *response->body, *part, before, total, asset);
    if (e) {
      (void)part->close();  // Windows cannot delete an open file
      return e;
    }
    if (Error moved = replaceFile(partPath, destination)) return moved;
    notify({"downloading", before + asset.Size, total, 0});
    return Error();
  }();
  if (result) (void)removeFile(partPath);
  return result;
}

Error copyVerified(const std::string& source, const std::string& destination, const Asset& asset) {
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
    auto buffer = std::make_unique_for_overwrite<char[]>(kDownloadBuffer);
    for (;;) {
      auto n = in->read(buffer.get(), kDownloadBuffer);
      if (!n) return n.error();
      if (*n == 0) break;
      copied += static_cast<int64_t>(*n);
      if (copied > asset.Size) return Error("reuse verification failed");
      sha.update(buffer.get(), *n);
      if (Error e = out->writeAll(std::string_view(buffer.get(), *n))) return e;
    }
    if (copied != asset.Size || sha.hexDigest() != asset.SHA256) {
      return Error("reuse verification failed");
    }
    return out->sync();
  }();
  Error closeError = out->close();
  (void)in->close();
  if (!copyError) copyError = closeError;
  // A copy that does not match never stays where it would be taken for the asset.
  if (copyError) (void)removeFile(destination);
  return copyError;
}

}  // namespace tarro
