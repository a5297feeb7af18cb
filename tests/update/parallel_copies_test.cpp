#include "update/install/parallel_copies.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace tarro {
namespace {

// Work that runs until its context ends, as a copy stops between blocks.
Error untilCancelled(const Context& ctx) {
  while (ctx.sleepFor(std::chrono::milliseconds(1))) {
  }
  return ctx.err();
}

TEST(ParallelCopies, RunsEveryItemOnce) {
  for (size_t count : {size_t{0}, size_t{1}, size_t{3}, size_t{50}}) {
    SCOPED_TRACE(count);
    std::vector<std::atomic<int>> runs(count);
    ParallelCopies copies(Context(), count, [&](size_t i, const Context&) {
      runs[i] += 1;
      return Error();
    });
    EXPECT_FALSE(copies.finish());
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
  }
}

// The failure that stopped the others is what the install reports, not the
// cancellation the others then return; items not yet started never start.
TEST(ParallelCopies, FirstFailureStopsTheRest) {
  std::atomic<int> started{0};
  std::atomic<int> told{0};
  ParallelCopies copies(
      Context(), 200,
      [&](size_t i, const Context& ctx) {
        started += 1;
        if (i == 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          return Error("reuse verification failed");
        }
        return untilCancelled(ctx);
      },
      [&] { told += 1; });
  const Error e = copies.finish();
  EXPECT_EQ(e.message(), "reuse verification failed");
  EXPECT_LT(started.load(), 200);
  EXPECT_EQ(copies.firstError().message(), "reuse verification failed");
  // The owner hears of the failure once, not of the cancellations after it.
  EXPECT_EQ(told.load(), 1);
}

TEST(ParallelCopies, EndsWithTheRunAndWithItsOwner) {
  // The run is cancelled: finish() returns the cancellation.
  {
    const Context run = Context().withCancel();
    ParallelCopies copies(run, 4, [](size_t, const Context& ctx) { return untilCancelled(ctx); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    run.cancel();
    EXPECT_EQ(copies.finish().kind(), canceledError().kind());
  }
  // The owner goes early (a download failed): the copies under way end and
  // are waited for, so nothing writes into a staging folder being removed.
  std::atomic<int> started{0}, ended{0};
  {
    ParallelCopies copies(Context(), 3, [&](size_t, const Context& ctx) {
      started += 1;
      Error e = untilCancelled(ctx);
      ended += 1;
      return e;
    });
    while (started.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(started.load(), 1);
  EXPECT_EQ(ended.load(), started.load());
}

}  // namespace
}  // namespace tarro
