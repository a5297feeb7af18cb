#include "update/transfer/block_writer.h"

#include <algorithm>
#include <cstring>

#include "base/threads.h"

namespace tarro {

namespace {

// Enough to keep the disk busy while one block is read and one hashed,
// with room for the writer and the hasher to drift apart a little.
constexpr int kBlocks = 8;

// How much is written between two requests to start writing back. A large
// file would otherwise sit in memory until its final sync, which then waits
// for all of it at once; started early, the disk writes while the bytes are
// still being hashed and assembled.
constexpr int64_t kWriteBackEvery = 8 << 20;

}  // namespace

BlockWriter::BlockWriter(File& file, size_t blockSize, Sha256* digest)
    : file_(file), digest_(digest), blockSize_(blockSize), users_(kBlocks, 0) {
  for (int i = 0; i < kBlocks; ++i) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockSize_));
    free_.push_back(blocks_.back().get());
  }
  // Without a thread nothing is written: every call answers with the reason.
  if (auto started = startThread([this] { run(); })) {
    thread_ = std::move(*started);
  } else {
    error_ = started.error();
    return;
  }
  // Without one for the digest the writer hashes too, only more slowly.
  if (digest_) {
    if (auto started = startThread([this] { hash(); })) hasher_ = std::move(*started);
  }
}

BlockWriter::~BlockWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (hasher_.joinable()) hasher_.join();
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
  const Queued q{b, std::min(size, blockSize_)};
  queued_.push_back(q);
  if (hasher_.joinable()) toHash_.push_back(q);
  users_[indexOf(b)] = hasher_.joinable() ? 2 : 1;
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
  changed_.wait(lock, [&] { return queued_.empty() && toHash_.empty() && !writing_ && !hashing_; });
  return error_;
}

size_t BlockWriter::indexOf(const char* block) const {
  size_t i = 0;
  while (blocks_[i].get() != block) ++i;
  return i;
}

void BlockWriter::release(char* block) {
  if (--users_[indexOf(block)] == 0) free_.push_back(block);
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
      if (digest_ && !hasher_.joinable()) digest_->update(b, size);
      e = file_.writeAll(std::string_view(b, size));
    }
    if (!e && (unflushed_ += static_cast<int64_t>(size)) >= kWriteBackEvery) {
      file_.startWriteBack();
      unflushed_ = 0;
    }
    lock.lock();
    if (e && !error_) error_ = e;
    writing_ = false;
    release(b);
    changed_.notify_all();
  }
}

void BlockWriter::hash() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stop_ || !toHash_.empty(); });
    if (toHash_.empty()) return;
    auto [b, size] = toHash_.front();
    toHash_.pop_front();
    hashing_ = true;
    lock.unlock();
    digest_->update(b, size);
    lock.lock();
    hashing_ = false;
    release(b);
    changed_.notify_all();
  }
}

}  // namespace tarro
