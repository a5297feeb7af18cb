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

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/file_replace.h"
#include "platform/fs.h"
#include "update/release/crypto.h"
#include "update/release/url.h"
#include "update/transfer/atomic_file.h"
#include "update/transfer/block_writer.h"
#include "update/transfer/delta.h"
#include "update/transfer/kept_indexes.h"

namespace tarro {

namespace {

constexpr size_t kDownloadBuffer = 256 * 1024;

std::string validatorPath(const std::string& partPath) { return partPath + ".validator"; }

// Feeds the first `size` bytes of the partial file to the digest. This is
// the disk's time, not the line's: it runs before the request goes out, so
// a slow disk never counts against the stall rule. It stops between blocks
// once the context is done. False when the file no longer holds `size`
// bytes: something on this computer cut it, and there is nothing to resume.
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

// The answer is not the file: the wrong status or length, more bytes than
// the file has, or bytes whose digest is not the file's.
Error answerMismatch(const char* what) { return Error(what).byHost(); }

// Streams the body into the open partial file, which already holds `have`
// bytes (already fed to `sha`); the destination is not touched. `digestFailed`
// tells a whole file that is not the asset's from every other failure.
Error receive(const Downloader& u, HttpBody& body, File& part, Sha256& sha, int64_t have,
              int64_t before, int64_t total, const Asset& asset, bool& digestFailed) {
  auto buffer = std::make_unique_for_overwrite<char[]>(kDownloadBuffer);
  const auto start = u.progressTime();
  auto lastReport = start;
  int64_t received = 0;  // this attempt's bytes: the speed counts only these
  for (;;) {
    auto n = body.read(buffer.get(), kDownloadBuffer);
    if (!n) return n.error();
    if (*n == 0) break;
    received += static_cast<int64_t>(*n);
    // Stops an endless or padded body at the first chunk past the size.
    if (have + received > asset.Size) return answerMismatch("oversized download");
    if (Error e = part.writeAll(std::string_view(buffer.get(), *n))) return e;
    sha.update(buffer.get(), *n);
    auto now = u.progressTime();
    if (now - lastReport >= kReportInterval) {
      double seconds = std::chrono::duration<double>(now - start).count();
      u.notify({Phase::downloading, before + have + received, total,
                seconds > 0 ? static_cast<double>(received) / seconds : 0});
      lastReport = now;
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

// The validator file holds the validator, and on a line of its own the base
// URL of the host that sent it. One without that line was written when the
// manifest's own host was the only one. A continuation chunk by chunk
// removes the file: its bytes no longer belong to one host's copy.
Resume resumable(const std::string& partPath, const Asset& asset, const std::string& base,
                 const std::string& manifestURL) {
  auto info = lookupPath(partPath);
  if (!info || info->kind != FileKind::regular) return {};
  auto record = readFile(validatorPath(partPath));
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
                       const std::string& base,
                       const std::function<void(detail::DownloadStep)>& step) {
  auto part = File::createOrTruncate(partPath);
  if (!part) return part;
  Error e = part->sync();
  if (!e) {
    step(detail::DownloadStep::partialCut);
    if (validator.empty()) {
      (void)removeFile(validatorPath(partPath));
    } else {
      e = atomicBytes(validatorPath(partPath), validator + "\n" + base);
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

Error Downloader::eachHost(const std::string& ref, const HostAttempt& attempt,
                           size_t firstHost) const {
  auto relative = parseURL(ref);
  if (!relative) return relative.error();
  const bool several = Hosts && Hosts->size() > 1;
  std::vector<std::string> tried;  // bases, one per host
  auto triedHost = [&](const std::string& base) {
    return std::any_of(tried.begin(), tried.end(),
                       [&](const std::string& t) { return hostKey(t) == hostKey(base); });
  };
  Error last;
  for (;;) {
    // Asked afresh each time: another thread of the same run may have set
    // a host aside meanwhile.
    std::vector<std::string> bases = Hosts ? Hosts->usable() : std::vector<std::string>{URL};
    if (Hosts && bases.empty()) bases.push_back(URL);
    std::rotate(bases.begin(),
                bases.begin() + static_cast<std::ptrdiff_t>(firstHost % bases.size()), bases.end());
    auto next = std::find_if(bases.begin(), bases.end(),
                             [&](const std::string& b) { return !triedHost(b); });
    if (next == bases.end()) break;
    const std::string base = *next;
    auto baseURL = parseURL(base);
    if (!baseURL) return baseURL.error();
    Error e = attempt(resolveURL(*baseURL, *relative).text(), base);
    if (!e || !hostFault(e) || !several) return e;
    tried.push_back(base);
    last = e;
    const bool aside = Hosts->setAside(base, e);
    if (Log) {
      Log(Error("host " + hostName(base) + (aside ? " set aside: " : " failed: ") + ref + ": " +
                e.message())
              .quoting(hostName(base))
              .quoting(ref)
              .repeating(e));
    }
    if (!aside) break;
  }
  if (!last) return Error("no release host left");
  // Every host named once, the ones set aside earlier in the run included.
  std::vector<std::string> bases;
  for (const auto& failed : Hosts->failures()) bases.push_back(failed.first);
  bases.insert(bases.end(), tried.begin(), tried.end());
  std::vector<std::string> named;
  std::string list;
  for (const std::string& base : bases) {
    if (std::find(named.begin(), named.end(), hostKey(base)) != named.end()) continue;
    named.push_back(hostKey(base));
    list += (list.empty() ? "" : ", ") + hostName(base);
  }
  return last.wrap(last.message() + " (hosts tried: " + list + ")").quoting(list);
}

Error Downloader::download(const Context& ctx, const std::string& destination, int64_t before,
                           int64_t total, const Asset& asset) const {
  return detail::download(*this, ctx, destination, before, total, asset, nullptr);
}

namespace detail {

// Bytes another host sent for a file with a chunk index: every whole chunk
// at their start is proven by its own digest, so they are kept and the
// rest comes in ranges, chunk by chunk, from the hosts still usable. The
// whole-file digest decides at the end as ever. Ends in wholeFile when that
// cannot be done: the file then comes whole from byte 0.
PatchResult continueByChunks(const Downloader& u, const Context& ctx, const std::string& partPath,
                             int64_t before, int64_t total, const Asset& asset) {
  auto index = fetchChunkIndex(u, ctx, asset, "kept bytes of another host not used");
  if (!index) {
    return {interrupted(index.error()) ? PatchEnd::resumeLater : PatchEnd::wholeFile,
            index.error()};
  }
  (void)removeFile(validatorPath(partPath));
  const auto start = u.progressTime();
  std::optional<std::chrono::steady_clock::time_point> lastReport;
  PatchStats stats;
  auto progress = [&](int64_t fetched, int64_t local) {
    // The kept chunks are done from the first report on; the speed counts
    // only what crossed the line.
    auto now = u.progressTime();
    if (lastReport && now - *lastReport < kReportInterval) return;
    double seconds = std::chrono::duration<double>(now - start).count();
    u.notify({Phase::downloading, std::min(before + fetched + local, total), total,
              seconds > 0 && fetched > 0 ? static_cast<double>(fetched) / seconds : 0});
    lastReport = now;
  };
  return assemblePatch(u, ctx, planPatch(*index, LocalChunks()), asset, partPath, progress, stats);
}

namespace {

// A file an earlier install had finished and verified, kept in its partial
// file when that install did not complete: proven again (the disk may have
// changed it since) and moved into place, so nothing verified is fetched
// twice. False when there is none, or it is not the asset's any more.
Result<bool> takeFinished(const Downloader& u, const Context& ctx, const std::string& partPath,
                          const std::string& destination, int64_t before, int64_t total,
                          const Asset& asset) {
  auto info = lookupPath(partPath);
  if (!info || info->kind != FileKind::regular || info->size != asset.Size) return false;
  Sha256 sha;
  auto whole = hashPrefix(ctx, partPath, asset.Size, sha);
  if (!whole) return fail(whole.error());
  if (*whole && sha.hexDigest() == asset.SHA256) {
    if (Error e = tarro::replaceFile(partPath, destination, ctx)) return fail(e);
    (void)removeFile(validatorPath(partPath));
    u.notify({Phase::downloading, before + asset.Size, total, 0});
    return true;
  }
  (void)removeFile(partPath);
  (void)removeFile(validatorPath(partPath));
  return false;
}

}  // namespace

// One attempt at the whole file from one host.
Error fetchWhole(const Downloader& u, const Context& ctx, const std::string& url,
                 const std::string& base, const std::string& destination, int64_t before,
                 int64_t total, const Asset& asset, const std::function<void(DownloadStep)>& step) {
  // Outside the staging folder: no asset path can name it, so a download
  // never lands on a file that an earlier asset of the same build placed.
  const std::string partPath = partialDownloadPath(u.Root, asset.SHA256);
  bool keepPartial = false;  // set once a validator makes the bytes worth keeping
  Error result = [&]() -> Error {
    Resume resume = resumable(partPath, asset, base, u.URL);
    if (resume.foreign && asset.ChunkIndex) {
      PatchResult continued = continueByChunks(u, ctx, partPath, before, total, asset);
      switch (continued.end) {
        case PatchEnd::patched:
          if (Error moved = tarro::replaceFile(partPath, destination, ctx)) return moved;
          u.notify({Phase::downloading, before + asset.Size, total, 0});
          return Error();
        case PatchEnd::resumeLater:
          keepPartial = true;
          return continued.error;
        case PatchEnd::failed:
          return continued.error;
        case PatchEnd::wholeFile:
          resume = {};
          break;
      }
    }
    // Another host's bytes stay until this host has sent something to
    // replace them.
    keepPartial = resume.foreign;
    auto sha = std::make_unique<Sha256>();
    if (resume.have > 0) {
      auto kept = hashPrefix(ctx, partPath, resume.have, *sha);
      if (!kept) {
        keepPartial = interrupted(kept.error());
        return kept.error();
      }
      if (*kept) {
        step(DownloadStep::prefixHashed);
        // The kept bytes are done from the first report on.
        u.notify({Phase::downloading, before + resume.have, total, 0});
      } else {
        resume = {};
        sha = std::make_unique<Sha256>();
      }
    }
    // A resumed file whose whole digest fails may owe that to the kept
    // bytes as much as to this host's: it is fetched once more from byte 0
    // on the same host, and only a whole answer that fails is the host's.
    for (;;) {
      auto response = u.Client->send(ctx, HttpRequest{url, resume.have, resume.validator});
      if (!response) {
        keepPartial = resume.have > 0 || resume.foreign;
        return response.error();
      }
      if (resume.have > 0 && !continuesAt(*response, resume, asset)) {
        if (response->status == 206 || response->status == 416) {
          // A range that starts elsewhere, of another version, or none the
          // server can give: its bytes cannot follow ours, so the file is
          // fetched whole.
          response->body.reset();
          resume = {};
          response = u.Client->send(ctx, HttpRequest{url});
          if (!response) return response.error();
        } else if (response->status == 200) {
          resume = {};  // the content changed: the whole of it follows
        } else {
          // A server having a bad moment proves nothing about our bytes.
          keepPartial = true;
          return answerMismatch("download response mismatch");
        }
      }
      if (resume.have == 0 &&
          (response->status != 200 ||
           (response->contentLength && *response->contentLength != asset.Size))) {
        return answerMismatch("download response mismatch");
      }

      auto part = [&]() -> Result<File> {
        if (resume.have > 0) return File::openAppend(partPath);
        sha = std::make_unique<Sha256>();  // whatever a dropped prefix fed it is void now
        return startOver(partPath, response->validator, base, step);
      }();
      if (!part) return part.error();
      keepPartial = !response->validator.empty() || resume.have > 0;
      bool digestFailed = false;
      Error e =
          receive(u, *response->body, *part, *sha, resume.have, before, total, asset, digestFailed);
      if (e) {
        (void)part->close();  // Windows cannot delete an open file
        if (digestFailed && resume.have > 0) {
          resume = {};
          keepPartial = false;
          continue;
        }
        if (!interrupted(e)) keepPartial = false;
        return e;
      }
      break;
    }
    if (Error moved = tarro::replaceFile(partPath, destination, ctx)) return moved;
    keepPartial = false;
    u.notify({Phase::downloading, before + asset.Size, total, 0});
    return Error();
  }();
  if (!keepPartial) {
    (void)removeFile(partPath);
    (void)removeFile(validatorPath(partPath));
  }
  return result;
}

Error download(const Downloader& u, const Context& ctx, const std::string& destination,
               int64_t before, int64_t total, const Asset& asset, const DownloadHook& hook) {
  const std::function<void(DownloadStep)> step = [&](DownloadStep s) {
    if (hook) hook(s);
  };
  if (auto url = u.assetURL(asset); !url) return url.error();
  if (Error e = makeDirs(parentPath(destination))) return e;
  const std::string partPath = partialDownloadPath(u.Root, asset.SHA256);
  if (Error e = makeDirs(parentPath(partPath))) return e;
  auto finished = takeFinished(u, ctx, partPath, destination, before, total, asset);
  if (!finished) return finished.error();
  if (*finished) return Error();
  return u.eachHost(asset.URL, [&](const std::string& url, const std::string& base) {
    return fetchWhole(u, ctx, url, base, destination, before, total, asset, step);
  });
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
