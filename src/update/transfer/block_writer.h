#pragma once
// Writing a file on a thread of its own: the caller reads and hashes the
// next block while the previous one goes to disk (and, when asked, into a
// second digest on a third thread). Copying a build spends about as long
// hashing as writing, so the two overlapping takes a third or more off a
// copy; a patch that also keeps a whole-file digest hashes it beside the
// writing instead of before it.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "platform/fs.h"
#include "update/release/crypto.h"

namespace tarro {

class BlockWriter {
 public:
  // Writes to `file`, which must outlive the writer; `digest`, when given,
  // is fed every block in order, on a thread of its own while the system
  // gives one (or else by the writer, just before each block is written).
  BlockWriter(File& file, size_t blockSize, Sha256* digest = nullptr);
  // Waits for the blocks in flight; their errors are lost (call finish()).
  ~BlockWriter();
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // A block to fill, of blockSize bytes; waits while every block is in
  // flight. Its bytes stay as filled until the writer is done with them, so
  // what the caller checked is what reaches the file.
  char* block();
  // Queues the first `size` bytes of the block last returned. Returns the
  // first error the writer met, if any (the block is then dropped).
  Error put(size_t size);
  // Copies `bytes` (up to blockSize at a time) into blocks and queues them.
  Error write(std::string_view bytes);
  // Waits until everything queued is written: the first error, if any.
  Error finish();

 private:
  using Queued = std::pair<char*, size_t>;
  void run();
  void hash();
  // Which of blocks_ this is; it must be one of them.
  size_t indexOf(const char* block) const;
  // One of the block's users is done with it (lock held).
  void release(char* block);

  File& file_;
  Sha256* digest_;
  const size_t blockSize_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<int> users_;  // of each block: the writer, and the hasher
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Queued> queued_;  // to write
  std::deque<Queued> toHash_;
  std::vector<char*> free_;
  char* filling_ = nullptr;
  bool writing_ = false;
  bool hashing_ = false;
  int64_t unflushed_ = 0;  // written since the last write-back request (writer thread)
  bool stop_ = false;
  Error error_;
  std::thread thread_;
  std::thread hasher_;  // not started: the writer hashes
};

}  // namespace tarro
