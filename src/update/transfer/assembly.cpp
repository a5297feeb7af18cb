// Writing a patched file: the partial of an earlier attempt checked and
// kept, installed chunks copied and checked, fetched chunks taken from the
// prefetch in file order, and a whole answer taken over from byte 0. The
// plan that drives it is made in delta.cpp.
#include <algorithm>
#include <memory>
#include <optional>

#include "platform/fs.h"
#include "update/release/crypto.h"
#include "update/transfer/block_writer.h"
#include "update/transfer/delta.h"
#include "update/transfer/download.h"
#include "update/transfer/fetcher.h"
#include "update/transfer/prefetch.h"

namespace tarro {

namespace {

constexpr size_t kBuffer = 256 * 1024;

// Reads exactly size bytes at offset; "installed chunk mismatch" when the
// file is shorter than the index says.
Error readExactly(File& file, int64_t offset, char* out, size_t size) {
  while (size > 0) {
    auto n = file.readAt(offset, out, size);
    if (!n) return n.error();
    if (*n == 0) return Error("installed chunk mismatch");
    out += *n;
    offset += static_cast<int64_t>(*n);
    size -= *n;
  }
  return {};
}

// The open files of the installed build, each opened once per patch, and
// whether each is still the file this run's check proved.
class Sources {
 public:
  struct Source {
    File file;
    bool proven = false;
  };
  explicit Sources(const PatchPlan& plan) : plan_(plan) {}

  Result<Source*> open(uint32_t number) {
    auto it = files_.find(number);
    if (it != files_.end()) return &it->second;
    if (auto gone = failed_.find(number); gone != failed_.end()) return fail(gone->second);
    auto file = File::openReadNoFollow(plan_.files[number]);
    if (!file) {
      failed_.emplace(number, file.error());
      return fail(file.error());
    }
    // Asked of the open handle: the file read is the file compared.
    bool proven = false;
    if (number < plan_.proven.size() && plan_.proven[number].id != 0) {
      auto info = file->info();
      proven = info && info->untouchedSince(plan_.proven[number]);
    }
    return &files_.emplace(number, Source{std::move(*file), proven}).first->second;
  }

 private:
  const PatchPlan& plan_;
  std::map<uint32_t, Source> files_;
  std::map<uint32_t, Error> failed_;  // asked once: a file gone stays gone
};

class Assembly {
 public:
  Assembly(const Fetcher& from, const Context& ctx, const PatchPlan& plan, const Asset& asset,
           const std::string& partPath, const PatchProgress& progress, PatchStats& stats,
           TransferCount* count)
      : from_(from),
        ctx_(ctx),
        plan_(plan),
        asset_(asset),
        partPath_(partPath),
        progress_(progress),
        stats_(stats),
        count_(count) {}

  PatchResult run() {
    Error e = assemble();
    stopPrefetch();
    if (!e) return {};
    // A server having a bad moment proves nothing about the chunks already
    // assembled, any more than a cut line does.
    if (interrupted(e) || serverBusy_) return {PatchEnd::resumeLater, std::move(e)};
    if (diskFailed_) return {PatchEnd::failed, std::move(e)};
    return {PatchEnd::wholeFile, std::move(e)};
  }

 private:
  Error assemble() {
    if (auto url = from_.source.assetURL(asset_); !url) return url.error();
    size_t step = 0;
    if (Error e = resume(step)) return e;
    auto part = step > 0 ? File::openAppend(partPath_) : File::createOrTruncate(partPath_);
    if (!part) return disk(part.error());
    part_ = std::move(*part);
    buffer_ = std::make_unique_for_overwrite<char[]>(maxChunk());
    // Writing and the whole-file digest run beside the reading and the
    // chunk checks; the writer owns the digest until it finishes.
    writer_ = std::make_unique<BlockWriter>(part_, kBuffer, whole_.get());
    if (!plan_.fetches.empty()) {
      prefetch_ = std::make_unique<Prefetch>(from_, ctx_, plan_, asset_, step);
    }

    while (step < plan_.steps.size()) {
      if (Error e = ctx_.err()) return e;
      const PatchStep& s = plan_.steps[step];
      if (prefetch_ && prefetch_->wholeArrived()) {
        Prefetch::Item item = prefetch_->takeWhole();
        if (!item.whole) return item.error;
        if (Error e = takeWhole(*item.whole)) return e;
        return finish();
      }
      if (s.local) {
        bool whole = false;
        if (Error e = copyLocal(step, whole)) return e;
        if (whole) return finish();
        continue;
      }
      const FetchRange* range = rangeOf(step);
      if (!range || !prefetch_) return Error("patch plan mismatch");
      bool whole = false;
      if (Error e = takeFetched(*range, step, whole)) return e;
      if (whole) return finish();
      step = range->endStep;
    }
    return finish();
  }

  void stopPrefetch() {
    if (!prefetch_) return;
    prefetch_->stop();
    stats_.fetched += prefetch_->fetched();
    stats_.requests += prefetch_->requests();
    fetched_ += prefetch_->fetched();
    prefetch_.reset();
  }

  size_t maxChunk() const {
    size_t m = 1;
    for (const PatchStep& s : plan_.steps) m = std::max<size_t>(m, s.size);
    return m;
  }

  const FetchRange* rangeOf(size_t step) const {
    for (const FetchRange& r : plan_.fetches) {
      if (step >= r.firstStep && step < r.endStep) return &r;
    }
    return nullptr;
  }

  // Keeps the chunks an earlier attempt wrote that still check, in order,
  // and cuts the file after the last of them. Each chunk is read once and
  // feeds both its own check and the whole-file digest.
  Error resume(size_t& step) {
    auto info = lookupPath(partPath_);
    if (!info) return info.error();
    if (info->kind != FileKind::regular || info->size == 0) return {};
    auto in = File::openRead(partPath_);
    if (!in) return in.error();
    auto buffer = std::make_unique_for_overwrite<char[]>(maxChunk());
    int64_t kept = 0;
    for (; step < plan_.steps.size(); ++step) {
      // A close while a large partial is read again: the partial stays as
      // it is (nothing cut), and the next attempt reads it again.
      if (Error e = ctx_.err()) return e;
      const PatchStep& s = plan_.steps[step];
      if (s.offset + s.size > info->size) break;
      if (Error e = readExactly(*in, s.offset, buffer.get(), s.size)) break;
      std::string_view bytes(buffer.get(), s.size);
      stats_.localRead += s.size;
      if (!chunkMatches(bytes, s.digest)) break;
      whole_->update(bytes);
      kept = s.offset + s.size;
    }
    (void)in->close();
    if (kept != info->size) {
      if (Error e = truncateFile(partPath_, kept)) return disk(e);
    }
    resumed_ = kept;
    local_ += kept;
    report();
    return {};
  }

  // Copies the installed chunks from `step` on that lie back to back in one
  // file, as many as fit a block: a build's unchanged stretches are long
  // runs of small chunks, and one read and one hand-over to the writer per
  // block, not per chunk, keeps the three threads from waiting on each
  // other. Moves `step` past what it placed.
  Error copyLocal(size_t& step, bool& whole) {
    const PatchStep& first = plan_.steps[step];
    size_t end = step + 1;
    size_t bytes = first.size;
    for (; end < plan_.steps.size(); ++end) {
      const PatchStep& next = plan_.steps[end];
      if (!next.local || next.local->file != first.local->file ||
          next.local->offset != first.local->offset + static_cast<int64_t>(bytes) ||
          bytes + next.size > kBuffer) {
        break;
      }
      bytes += next.size;
    }
    auto source = sources_.open(first.local->file);
    // A file gone since the plan would cost a request for each chunk it was
    // to give: the rest of the new file comes in one.
    if (!source) return fetchSteps(step, plan_.steps.size(), whole);
    // A run that fits a block is read straight into it: the bytes checked
    // are the very bytes queued for the file.
    const bool direct = bytes <= kBuffer;
    char* into = direct ? writer_->block() : buffer_.get();
    bool read = !readExactly((*source)->file, first.local->offset, into, bytes);
    stats_.localRead += static_cast<int64_t>(bytes);
    if (!read && end > step + 1) {
      // Cut short since the check: what still reads is still used.
      end = step + 1;
      read = !readExactly((*source)->file, first.local->offset, into, first.size);
    }
    // A file touched since the build was checked whole (or never checked
    // in this run) proves every chunk again.
    size_t intact = 0;
    for (size_t i = step; read && i < end; ++i) {
      const PatchStep& s = plan_.steps[i];
      if (!(*source)->proven && !chunkMatches({into + intact, s.size}, s.digest)) break;
      intact += s.size;
      ++step;
    }
    if (Error e = direct ? writer_->put(intact) : writer_->write({into, intact})) return disk(e);
    written_ += static_cast<int64_t>(intact);
    local_ += intact;
    report();
    return step < end ? fetchSteps(step, step + 1, whole) : Error();
  }

  // Fetches steps [step, end) in one range, checking each chunk as it
  // comes: an installed chunk that no longer reads or checks (its file
  // changed since the build was checked) costs that chunk over the line,
  // not the whole file. A host that fails part-way hands the rest on to the
  // next host from the first chunk it did not deliver. A host that answers
  // with the whole file has that taken as the file (`whole`), as the
  // prefetch does.
  Error fetchSteps(size_t& step, size_t end, bool& whole) {
    // Chunks after this one are the request's now: what the prefetch holds
    // or has asked for would come twice.
    if (end > step + 1) stopPrefetch();
    int64_t extra = 0;  // bytes the plan meant to read locally
    for (size_t i = step; i < end; ++i) {
      if (plan_.steps[i].local) extra += plan_.steps[i].size;
    }
    extraFetched_ += extra;
    if (count_) count_->replan(plan_.fetchBytes + extraFetched_);
    std::optional<HttpResponse> wholeAnswer;
    Error e = from_.eachHost(asset_.URL, [&](const std::string& url, const std::string&) -> Error {
      serverBusy_ = false;
      const PatchStep& first = plan_.steps[step];
      const PatchStep& lastStep = plan_.steps[end - 1];
      const int64_t last = lastStep.offset + lastStep.size - 1;
      auto response = from_.client().send(ctx_, HttpRequest{url, first.offset, "", last});
      if (!response) return response.error();
      ++stats_.requests;
      if (const int status = response->status; status >= 500 || status == 408 || status == 429) {
        serverBusy_ = true;
        return Error("patch response mismatch").byHost();
      }
      if (response->status == 200) {
        wholeAnswer = std::move(*response);
        return Error();
      }
      const auto& cr = response->contentRange;
      if (response->status != 206 || !cr || cr->first != first.offset || cr->last != last) {
        return Error("patch response mismatch").byHost();
      }
      for (; step < end; ++step) {
        const PatchStep& s = plan_.steps[step];
        if (Error e = readChunk(*response->body, buffer_.get(), s.size)) return e;
        stats_.fetched += s.size;
        fetched_ += s.size;
        if (!chunkMatches({buffer_.get(), s.size}, s.digest)) {
          return Error("damaged chunk").byHost();
        }
        if (Error e = write({buffer_.get(), s.size})) return e;
        report();
      }
      return Error();
    });
    if (e) return e;
    if (wholeAnswer) {
      whole = true;
      return takeWhole(*wholeAnswer);
    }
    return {};
  }

  Error takeFetched(const FetchRange& range, size_t from, bool& whole) {
    for (size_t step = from; step < range.endStep; ++step) {
      Prefetch::Item item = prefetch_->take(step);
      if (item.whole) {
        whole = true;
        return takeWhole(*item.whole);
      }
      if (item.error) {
        serverBusy_ = item.serverBusy;
        return item.error;
      }
      if (Error e = write(item.bytes)) return e;
      report();
    }
    return {};
  }

  // The server sent the whole file instead of the range: it is taken as a
  // download from byte 0, never spliced into what was assembled.
  Error takeWhole(HttpResponse& response) {
    if (response.contentLength && *response.contentLength != asset_.Size) {
      return Error("patch response mismatch").byHost();
    }
    tookWhole_ = true;
    // What was assembled is dropped: its errors no longer matter.
    (void)writer_->finish();
    writer_.reset();
    (void)part_.close();
    auto part = File::createOrTruncate(partPath_);
    if (!part) return disk(part.error());
    part_ = std::move(*part);
    whole_ = std::make_unique<Sha256>();
    writer_ = std::make_unique<BlockWriter>(part_, kBuffer, whole_.get());
    written_ = 0;
    resumed_ = 0;
    if (count_) count_->replan(asset_.Size);
    for (;;) {
      auto n = response.body->read(buffer_.get(), std::min(maxChunk(), kBuffer));
      if (!n) return n.error();
      if (*n == 0) break;
      stats_.fetched += static_cast<int64_t>(*n);
      fetched_ += static_cast<int64_t>(*n);
      if (written_ + static_cast<int64_t>(*n) > asset_.Size) {
        return Error("oversized download").byHost();
      }
      if (Error e = write({buffer_.get(), *n})) return e;
      report();
    }
    return {};
  }

  Error write(std::string_view bytes) {
    if (Error e = writer_->write(bytes)) return disk(e);
    written_ += static_cast<int64_t>(bytes.size());
    return {};
  }

  Error finish() {
    if (Error e = writer_->finish()) return disk(e);
    if (written_ + resumed_ != asset_.Size || whole_->hexDigest() != asset_.SHA256) {
      // Every chunk was proven on the way; only a whole answer is one
      // host's bytes from end to end.
      Error e("download checksum mismatch");
      return tookWhole_ ? std::move(e).byHost() : e;
    }
    if (Error e = part_.sync()) return disk(e);
    return disk(part_.close());
  }

  // The new file could not be written: the disk's failure, not the patch's.
  Error disk(Error e) {
    if (e) diskFailed_ = true;
    return e;
  }

  void report() {
    if (progress_) progress_(fetched_ + (prefetch_ ? prefetch_->fetched() : 0), local_);
  }

  const Fetcher& from_;
  const Context& ctx_;
  const PatchPlan& plan_;
  const Asset& asset_;
  const std::string& partPath_;
  const PatchProgress& progress_;
  PatchStats& stats_;
  TransferCount* count_;
  File part_;
  Sources sources_{plan_};
  std::unique_ptr<char[]> buffer_;
  std::unique_ptr<Sha256> whole_ = std::make_unique<Sha256>();
  // Declared after the file and the digest it uses, so it stops first.
  std::unique_ptr<BlockWriter> writer_;
  std::unique_ptr<Prefetch> prefetch_;
  int64_t written_ = 0;
  int64_t resumed_ = 0;
  int64_t fetched_ = 0;
  int64_t extraFetched_ = 0;  // installed chunks that had to be fetched after all
  int64_t local_ = 0;
  bool diskFailed_ = false;
  bool serverBusy_ = false;
  bool tookWhole_ = false;
};

}  // namespace

PatchResult assemblePatch(const Fetcher& from, const Context& ctx, const PatchPlan& plan,
                          const Asset& asset, const std::string& partPath,
                          const PatchProgress& progress, PatchStats& stats, TransferCount* count) {
  if (Error e = makeDirs(parentPath(partPath))) return {PatchEnd::failed, e};
  return Assembly(from, ctx, plan, asset, partPath, progress, stats, count).run();
}

}  // namespace tarro
