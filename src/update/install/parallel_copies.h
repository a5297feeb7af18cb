#pragma once
// Work items run on a few threads of their own beside the caller, stopping
// at the first failure: the copies of reused files during an install.
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace tarro {

class ParallelCopies {
 public:
  using Job = std::function<Error(size_t item, const Context& ctx)>;

  // Starts running job(0) .. job(count - 1) at once, on up to as many
  // threads as the machine has cores (at most four); each gets a context
  // that ends with `ctx`, at the first failure and when this object goes.
  // `onFailure` runs once, at the first failure, on the failing thread: the
  // install stops its downloads with it rather than after the current file.
  ParallelCopies(const Context& ctx, size_t count, Job job, std::function<void()> onFailure = {});
  // Cancels what still runs and waits for it.
  ~ParallelCopies();
  ParallelCopies(const ParallelCopies&) = delete;
  ParallelCopies& operator=(const ParallelCopies&) = delete;

  // The first failure so far, without waiting.
  Error firstError();
  // Waits for every item (running those no thread could take here): the
  // first failure, if any.
  Error finish();

 private:
  void work();

  Context ctx_;
  size_t count_;
  Job job_;
  std::function<void()> onFailure_;
  std::atomic<size_t> next_{0};
  std::mutex mutex_;
  Error first_;
  std::vector<std::thread> threads_;
};

}  // namespace tarro
