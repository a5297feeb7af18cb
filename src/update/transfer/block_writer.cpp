#include "update/transfer/block_writer.h"

#include <algorithm>
#include <cstring>

#include "base/threads.h"

namespace tarro {

namespace {

// Enough to keep the disk busy while one block is read and one hashed.
constexpr int kBlocks = 4;

// How much is written between two requests to start writing back. A large
// file would otherwise sit in memory until its final sync, which then waits
// for all of it at once; started early, the disk writes while the bytes are
// still being hashed and assembled.
constexpr int64_t kWriteBackEvery = 8 << 20;

}  // namespace

BlockWriter::BlockWriter(File& file, size_t blockSize, Sha256* digest)
    : file_(file), digest_(digest), blockSize_(blockSize) {
  for (int i = 0; i < kBlocks; ++i) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockSize_));
    free_.push_back(blocks_.back().get());
  }
  // Without a thread nothing is written: every call answers with the reason.
  if (auto started = startThread([this] { run(); })) {
    thread_ = std::move(*started);
  } else {
    error_ = started.error();
  }
}

BlockWriter::~BlockWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

char* BlockWriter::block() {
  std::unique_lock lock(mutex_);
  if (!filling_) {
    changed_.wait(lock, [&] { return !free_.empty(); });
    filling_ = free_.back();
    free_.pop_back();
  }
  return filling_;
}

Error BlockWriter::put(size_t size) {
  std::unique_lock lock(mutex_);
  char* b = filling_;
  filling_ = nullptr;
  if (!b) return Error("block writer misuse");
  if (error_ || size == 0) {
    free_.push_back(b);
    return error_;
  }
  queued_.emplace_back(b, std::min(size, blockSize_));
  lock.unlock();
  changed_.notify_all();
  return {};
}

Error BlockWriter::write(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t n = std::min(bytes.size(), blockSize_);
    std::memcpy(block(), bytes.data(), n);
    if (Error e = put(n)) return e;
    bytes.remove_prefix(n);
  }
  std::lock_guard lock(mutex_);
  return error_;
}

Error BlockWriter::finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queued_.empty() && !writing_; });
  return error_;
}

void BlockWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stop_ || !queued_.empty(); });
    if (queued_.empty()) return;  // stopping, nothing left
    auto [b, size] = queued_.front();
    queued_.pop_front();
    writing_ = true;
    const bool failed = static_cast<bool>(error_);
    lock.unlock();
    // After a failure the rest is dropped: the file is no good any more.
    Error e;
    if (!failed) {
      if (digest_) digest_->update(b, size);
      e = file_.writeAll(std::string_view(b, size));
    }
    if (!e && (unflushed_ += static_cast<int64_t>(size)) >= kWriteBackEvery) {
      file_.startWriteBack();
      unflushed_ = 0;
    }
    lock.lock();
    if (e && !error_) error_ = e;
    writing_ = false;
    free_.push_back(b);
    changed_.notify_all();
  }
}

}  // namespace tarro
