#include "app/file_pass.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/threads.h"
#include "platform/cpus.h"
#include "update/release/crypto.h"

namespace tarro {

namespace {

// Digests each chunk as the cutter hands it over.
struct ChunkDigests {
  ChunkIndex index{releaseChunkParams, 0, {}};
  Error operator()(std::string_view chunk) {
    index.chunks.push_back({static_cast<uint32_t>(chunk.size()), chunkDigest(chunk)});
    return {};
  }
};

// The copy's bytes are handed to the disk as they come, every this many:
// a large file's copy would otherwise start the disk only at the
// builder's sync.
constexpr int64_t kWriteBackEvery = 16 << 20;

// Each read feeds the copy and the whole-file digest before the cutter
// sees it, all on the caller's thread: handing blocks to threads of their
// own (one copying, one cutting) measured slower on a busy two-core
// machine than running more files at once, each on one thread.
Result<FilePass> passSerial(File& in, File& out, const AfterRead& afterRead) {
  Sha256 whole;
  int64_t size = 0;
  auto read = [&](void* buffer, size_t want) -> Result<size_t> {
    auto n = in.read(buffer, want);
    if (!n || *n == 0) return n;
    size += static_cast<int64_t>(*n);
    if (afterRead) afterRead(*n);
    std::string_view bytes(static_cast<const char*>(buffer), *n);
    whole.update(bytes);
    if (Error e = out.writeAll(bytes)) return fail(std::move(e));
    if (size % kWriteBackEvery < static_cast<int64_t>(*n)) out.startWriteBack();
    return n;
  };
  ChunkDigests digests;
  if (Error e = chunkStream(read, releaseChunkParams, std::ref(digests))) return fail(std::move(e));
  return FilePass{whole.hexDigest(), size, std::move(digests.index)};
}

// A file this large is worth threads of its own when the process may use
// more than one CPU: a build's one huge pack would otherwise sit on one
// core while the other files are long done.
constexpr int64_t kSplitFrom = 64 << 20;
constexpr unsigned kSplitCpus = 4;
constexpr size_t kBlock = 1 << 20;
// The chunks handed to a digesting thread at once.
constexpr int64_t kBatchBytes = 4 << 20;

// Chunks cut but not yet digested: the cutter names their sizes, and a
// digesting thread reads their bytes itself and digests them, so that the
// cutter's one pass is only the reading and the cutting.
struct Batch {
  int64_t offset = 0;
  int64_t bytes = 0;
  std::vector<uint32_t> sizes;
  std::vector<std::string> digests;
  Error error;
};

class Digesters {
 public:
  Digesters(File& in, unsigned threads) : in_(in) {
    for (unsigned i = 0; i < threads; ++i) {
      auto t = startThread([this] { work(); });
      if (!t) break;  // fewer threads digest more each; the cutter digests when none start
      threads_.push_back(std::move(*t));
    }
  }
  ~Digesters() { finish(); }

  // Queues the batch; waits while enough are queued to keep every thread
  // busy. Without threads the batch is digested here.
  void add(std::shared_ptr<Batch> batch) {
    if (threads_.empty()) return digest(*batch);
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return queued_.size() < 2 * threads_.size(); });
    queued_.push_back(std::move(batch));
    ready_.notify_one();
  }

  void finish() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void digest(Batch& b) {
    std::string bytes(static_cast<size_t>(b.bytes), '\0');
    for (size_t have = 0; have < bytes.size();) {
      auto n = in_.readAt(b.offset + static_cast<int64_t>(have), bytes.data() + have,
                          bytes.size() - have);
      if (!n || *n == 0) {
        b.error = n ? Error(in_.path() + ": changed while it was read") : n.error();
        return;
      }
      have += *n;
    }
    b.digests.reserve(b.sizes.size());
    size_t at = 0;
    for (uint32_t size : b.sizes) {
      b.digests.push_back(chunkDigest(std::string_view(bytes).substr(at, size)));
      at += size;
    }
  }

  void work() {
    for (;;) {
      std::shared_ptr<Batch> batch;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return done_ || !queued_.empty(); });
        if (queued_.empty()) return;
        batch = std::move(queued_.front());
        queued_.pop_front();
        room_.notify_one();
      }
      digest(*batch);
    }
  }

  File& in_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<std::shared_ptr<Batch>> queued_;
  bool done_ = false;
  std::vector<std::thread> threads_;
};

// The chunk index from a read of its own: cut on this thread, digested on
// `digesters` more.
Result<ChunkIndex> cutAndDigest(File& in, unsigned digesters) {
  Digesters pool(in, digesters);
  std::vector<std::shared_ptr<Batch>> batches{std::make_shared<Batch>()};
  int64_t offset = 0;
  auto read = [&](void* buffer, size_t want) -> Result<size_t> {
    auto n = in.readAt(offset, buffer, want);
    if (n) offset += static_cast<int64_t>(*n);
    return n;
  };
  auto cut = [&](std::string_view chunk) -> Error {
    Batch& b = *batches.back();
    b.bytes += static_cast<int64_t>(chunk.size());
    b.sizes.push_back(static_cast<uint32_t>(chunk.size()));
    if (b.bytes >= kBatchBytes) {
      pool.add(batches.back());
      batches.push_back(std::make_shared<Batch>());
      batches.back()->offset = b.offset + b.bytes;
    }
    return {};
  };
  Error e = chunkStream(read, releaseChunkParams, cut);
  if (!e) pool.add(batches.back());
  pool.finish();
  if (e) return fail(std::move(e));
  ChunkIndex index{releaseChunkParams, offset, {}};
  for (const auto& b : batches) {
    if (b->error) return fail(b->error);
    for (size_t i = 0; i < b->sizes.size(); ++i) {
      index.chunks.push_back({b->sizes[i], std::move(b->digests[i])});
    }
  }
  return index;
}

// The copy from a read of its own; its length.
Result<int64_t> copyFile(File& in, File& out) {
  auto buffer = std::make_unique_for_overwrite<char[]>(kBlock);
  for (int64_t offset = 0;;) {
    auto n = in.readAt(offset, buffer.get(), kBlock);
    if (!n) return fail(n.error());
    if (*n == 0) return offset;
    if (Error e = out.writeAll({buffer.get(), *n})) return fail(std::move(e));
    offset += static_cast<int64_t>(*n);
    if (offset % kWriteBackEvery < static_cast<int64_t>(*n)) out.startWriteBack();
  }
}

// The whole-file digest on the caller's thread; the cut, the copy and the
// chunk digests beside it, each from its own read. Every read goes by
// offset: on Windows a read at an offset moves the handle's position, so a
// plain read beside one would skip. The caller checks afterwards that the
// file did not change meanwhile, so the reads saw the same bytes.
Result<FilePass> passSplit(File& in, File& out, const AfterRead& afterRead, unsigned digesters) {
  std::optional<Result<ChunkIndex>> index;
  std::optional<Result<int64_t>> copied;
  auto cutter = startThread([&] { index = cutAndDigest(in, digesters); });
  if (!cutter) return passSerial(in, out, afterRead);
  auto copier = startThread([&] { copied = copyFile(in, out); });
  if (!copier) copied = copyFile(in, out);
  Sha256 whole;
  int64_t size = 0;
  Error readError;
  auto buffer = std::make_unique_for_overwrite<char[]>(kBlock);
  for (;;) {
    auto n = in.readAt(size, buffer.get(), kBlock);
    if (!n) {
      readError = n.error();
      break;
    }
    if (*n == 0) break;
    size += static_cast<int64_t>(*n);
    if (afterRead) afterRead(*n);
    whole.update(std::string_view(buffer.get(), *n));
  }
  cutter->join();
  if (copier) copier->join();
  if (readError) return fail(std::move(readError));
  if (!*copied) return fail(copied->error());
  if (!*index) return fail(index->error());
  if ((*index)->fileSize != size || **copied != size) {
    return fail(Error(in.path() + ": changed while it was read"));
  }
  return FilePass{whole.hexDigest(), size, std::move(**index)};
}

}  // namespace

Result<FilePass> passFile(File& in, File& out, const AfterRead& afterRead,
                          std::optional<unsigned> split) {
  if (split) return passSplit(in, out, afterRead, *split);
  const unsigned cpus = usableCpuCount();
  auto info = in.info();
  // With few CPUs the builder's one file per thread already keeps them
  // busy, and the extra reads of a split pass would cost more than they
  // spread.
  if (cpus < kSplitCpus || !info || info->size < kSplitFrom) {
    return passSerial(in, out, afterRead);
  }
  // The whole digest, the cut and the copy take a thread each; the chunk
  // digests cost as much as the whole one, spread over what is left.
  return passSplit(in, out, afterRead, std::clamp(cpus - 3, 1u, 3u));
}

}  // namespace tarro
