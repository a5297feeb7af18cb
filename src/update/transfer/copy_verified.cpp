#include "update/transfer/copy_verified.h"

#include "update/release/crypto.h"
#include "update/transfer/block_writer.h"

namespace tarro {

namespace {

// A block the reading, the hashing and the writing each take in turn.
constexpr size_t kCopyBlock = 256 * 1024;

}  // namespace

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
    BlockWriter writer(*out, kCopyBlock);
    for (;;) {
      if (Error e = ctx.err()) return e;
      char* block = writer.block();
      auto n = in->read(block, kCopyBlock);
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
