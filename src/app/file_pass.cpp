#include "app/file_pass.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "update/crypto.h"

namespace tarro {

namespace {

// Large enough that handing a block over costs nothing next to hashing it,
// few enough that a handful of files in flight stay small in memory.
constexpr size_t blockSize = size_t{1} << 20;
constexpr int blockCount = 6;
constexpr int endOfFile = -1;

// Digests each chunk as the cutter hands it over.
struct ChunkDigests {
  ChunkIndex index{releaseChunkParams, 0, {}};
  Error operator()(std::string_view chunk) {
    Sha256 part;
    part.update(chunk);
    index.chunks.push_back({static_cast<uint32_t>(chunk.size()), part.digest()});
    return {};
  }
};

// Block numbers handed from one thread to another, in order.
class Lane {
 public:
  void push(int block) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(block);
    }
    ready_.notify_one();
  }
  int pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !queue_.empty(); });
    int block = queue_.front();
    queue_.pop_front();
    return block;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<int> queue_;
};

// The reader fills free blocks and hands each to both sides; a block is
// free again once both are done with it. A side that fails keeps taking
// blocks (without using them), so the reader never waits for it forever.
class Pipeline {
 public:
  Pipeline() : blocks_(blockCount) {
    for (int i = 0; i < blockCount; ++i) {
      blocks_[i].data.resize(blockSize);
      free_.push(i);
    }
  }

  Result<FilePass> run(File& in, File& out, const AfterRead& afterRead) {
    Sha256 whole;
    Error writeError;
    std::thread writer([&] {
      for (int b; (b = copies_.pop()) != endOfFile; release(b)) {
        if (writeError) continue;
        std::string_view bytes(blocks_[b].data.data(), blocks_[b].size);
        whole.update(bytes);
        if ((writeError = out.writeAll(bytes))) failed_ = true;
      }
    });
    ChunkDigests digests;
    Error cutError;
    std::thread cutter([&] {
      int current = endOfFile;
      size_t offset = 0;
      bool ended = false;
      auto next = [&](void* buffer, size_t size) -> Result<size_t> {
        while (!ended && (current == endOfFile || offset == blocks_[current].size)) {
          if (current != endOfFile) release(current);
          current = cuts_.pop();
          offset = 0;
          ended = current == endOfFile;
        }
        if (ended) return size_t{0};
        size_t n = std::min(size, blocks_[current].size - offset);
        std::memcpy(buffer, blocks_[current].data.data() + offset, n);
        offset += n;
        return n;
      };
      if ((cutError = chunkStream(next, releaseChunkParams, std::ref(digests)))) {
        failed_ = true;
        if (current != endOfFile) release(current);
        if (!ended) {
          for (int b; (b = cuts_.pop()) != endOfFile;) release(b);
        }
      }
    });

    Error readError;
    int64_t size = 0;
    while (!failed_) {
      int b = free_.pop();
      auto n = in.read(blocks_[b].data.data(), blockSize);
      if (!n) readError = n.error();
      if (!n || *n == 0) {
        free_.push(b);
        break;
      }
      size += static_cast<int64_t>(*n);
      if (afterRead) afterRead(*n);
      blocks_[b].size = *n;
      blocks_[b].users = 2;
      copies_.push(b);
      cuts_.push(b);
    }
    copies_.push(endOfFile);
    cuts_.push(endOfFile);
    writer.join();
    cutter.join();
    if (readError) return fail(std::move(readError));
    if (writeError) return fail(std::move(writeError));
    if (cutError) return fail(std::move(cutError));
    return FilePass{whole.hexDigest(), size, std::move(digests.index)};
  }

 private:
  struct Block {
    std::vector<char> data;
    size_t size = 0;
    std::atomic<int> users = 0;
  };
  void release(int b) {
    if (--blocks_[b].users == 0) free_.push(b);
  }

  std::vector<Block> blocks_;
  Lane free_, copies_, cuts_;
  std::atomic<bool> failed_ = false;
};

// Everything on the caller's thread: each read feeds the copy and the
// whole-file digest before the cutter sees it.
Result<FilePass> passInline(File& in, File& out, const AfterRead& afterRead) {
  Sha256 whole;
  int64_t size = 0;
  Error writeError;
  auto read = [&](void* buffer, size_t want) -> Result<size_t> {
    auto n = in.read(buffer, want);
    if (!n || *n == 0) return n;
    size += static_cast<int64_t>(*n);
    if (afterRead) afterRead(*n);
    std::string_view bytes(static_cast<const char*>(buffer), *n);
    whole.update(bytes);
    if ((writeError = out.writeAll(bytes))) return fail(writeError);
    return n;
  };
  ChunkDigests digests;
  if (Error e = chunkStream(read, releaseChunkParams, std::ref(digests))) return fail(std::move(e));
  return FilePass{whole.hexDigest(), size, std::move(digests.index)};
}

}  // namespace

Result<FilePass> passFile(File& in, File& out, bool threaded, const AfterRead& afterRead) {
  if (!threaded) return passInline(in, out, afterRead);
  Pipeline pipeline;
  return pipeline.run(in, out, afterRead);
}

}  // namespace tarro
