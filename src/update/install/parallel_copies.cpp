#include "update/install/parallel_copies.h"

#include <algorithm>
#include <system_error>

#include "platform/cpus.h"

namespace tarro {

ParallelCopies::ParallelCopies(const Context& ctx, size_t count, Job job,
                               std::function<void()> onFailure)
    : ctx_(ctx.withCancel()),
      count_(count),
      job_(std::move(job)),
      onFailure_(std::move(onFailure)) {
  const size_t wanted = std::min<size_t>({count, usableCpuCount(), 4});
  for (size_t i = 0; i < wanted; ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads only take longer: finish() runs what is left
    }
  }
}

ParallelCopies::~ParallelCopies() {
  ctx_.cancel();
  for (std::thread& t : threads_) t.join();
}

void ParallelCopies::work() {
  for (;;) {
    if (ctx_.done()) return;
    const size_t item = next_.fetch_add(1);
    if (item >= count_) return;
    if (Error e = job_(item, ctx_)) {
      bool first = false;
      {
        std::lock_guard lock(mutex_);
        // The others stop at their next block; their cancellation is not the cause.
        if (!first_ && !ctx_.err()) {
          first_ = e;
          first = true;
        }
        ctx_.cancel();
      }
      if (first && onFailure_) onFailure_();
      return;
    }
  }
}

Error ParallelCopies::firstError() {
  std::lock_guard lock(mutex_);
  return first_;
}

Error ParallelCopies::finish() {
  work();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  std::lock_guard lock(mutex_);
  if (first_) return first_;
  // Cancelled from outside before any item failed.
  return ctx_.err();
}

}  // namespace tarro
