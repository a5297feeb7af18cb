#pragma once
// What a download keeps between attempts. A download that is cut off (a
// lost line, the launcher closed, the computer asleep) keeps what it
// received in the asset's partial file, together with the server's
// validator. The next attempt asks only for the rest, and only while the
// server still has the same content; a server that answers otherwise gets a
// clean restart from byte 0. The final check covers the whole file either
// way, so a resumed file is exactly as trusted as one fetched in one go.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "platform/fs.h"
#include "platform/http.h"
#include "update/release/crypto.h"
#include "update/release/release.h"
#include "update/transfer/delta.h"
#include "update/transfer/download.h"
#include "update/transfer/fetcher.h"
#include "update/transfer/install_layout.h"
#include "update/transfer/progress.h"

namespace tarro::detail {

inline constexpr size_t kDownloadBuffer = 256 * 1024;

// The partial file of one asset during one attempt at it. Whatever the
// attempt ends in, the bytes are dropped with their validator, unless the
// attempt kept them for the next one or committed them as the finished
// file; so no return path can leave behind bytes that would mislead the
// next attempt, nor lose bytes worth resuming.
class PartialFile {
 public:
  explicit PartialFile(std::string path) : path_(std::move(path)) {}
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  const std::string& path() const { return path_; }
  std::string validator() const { return InstallLayout::validatorOf(path_); }

  // Whether the bytes there now are worth another attempt.
  void keep(bool worth = true) { keep_ = worth; }
  // Moves the finished file to `destination`; its validator goes with the
  // end of the attempt. A move that fails leaves the bytes kept or not as
  // they were.
  Error commit(const std::string& destination, const Context& ctx);

 private:
  std::string path_;
  bool keep_ = false;
};

// What an earlier attempt left: the bytes to keep and the validator to ask
// with. Nothing is kept without a validator that can be sent, or when the
// file cannot be a prefix of the asset. A validator is one host's name for
// its copy: another host's copy may carry the same one and still differ, so
// bytes another host sent are `foreign` here, kept but never resumed with
// an If-Range.
struct Resume {
  int64_t have = 0;
  std::string validator;
  bool foreign = false;
};

// What the partial file holds for an attempt on the host at `base`.
Resume resumable(const PartialFile& part, const Asset& asset, const std::string& base,
                 const std::string& manifestURL);

// Whether a ranged answer continues exactly where the partial file ends, and
// from the same version: a 206 that names another validator is another file,
// whatever the server made of our If-Range.
bool continuesAt(const HttpResponse& r, const Resume& resume, const Asset& asset);

// Feeds the first `size` bytes of the partial file to the digest. This is
// the disk's time, not the line's: it runs before the request goes out, so
// a slow disk never counts against the stall rule. It stops between blocks
// once the context is done. False when the file no longer holds `size`
// bytes: something on this computer cut it, and there is nothing to resume.
Result<bool> hashPrefix(const Context& ctx, const std::string& path, int64_t size, Sha256& sha);

// A fresh start of the partial file: the old bytes are cut (and the cut made
// durable) before the new validator is recorded, with the base of the host
// that sent it. In the other order a kill between the two would pair old
// bytes with the new version's validator, and the next attempt would join
// two versions.
Result<File> startOver(const PartialFile& part, const std::string& validator,
                       const std::string& base, const DownloadHook& hook);

// A file an earlier install had finished and verified, kept in its partial
// file when that install did not complete: proven again (the disk may have
// changed it since) and moved into place, so nothing verified is fetched
// twice. False when there is none, or it is not the asset's any more.
Result<bool> takeFinished(const ProgressReports& reports, const Context& ctx,
                          const std::string& partPath, const std::string& destination,
                          int64_t before, int64_t total, const Asset& asset);

// Bytes another host sent for a file with a chunk index: every whole chunk
// at their start is proven by its own digest, so they are kept and the
// rest comes in ranges, chunk by chunk, from the hosts still usable. The
// whole-file digest decides at the end as ever. Ends in wholeFile when that
// cannot be done: the file then comes whole from byte 0.
PatchResult continueByChunks(const Fetcher& from, const InstallLayout& layout,
                             const ProgressReports& reports, const Context& ctx,
                             const PartialFile& part, int64_t before, int64_t total,
                             const Asset& asset);

}  // namespace tarro::detail
