#pragma once
// Cancellation and deadlines for blocking work. A child sees its parent's
// cancel and the earlier of both deadlines; cancelling a child leaves the
// parent alone.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "base/error.h"

namespace tarro {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // A context that is never done until cancelled.
  Context();

  Context withCancel() const;
  Context withTimeout(Clock::duration d) const { return withDeadline(Clock::now() + d); }
  Context withDeadline(Clock::time_point t) const;

  void cancel() const;
  bool done() const { return !err().message().empty(); }
  // "context canceled" (kind canceled) or "context deadline exceeded" (kind
  // deadline) once done; empty before.
  Error err() const;
  std::optional<Clock::time_point> deadline() const;
  // Sleeps up to d, returning early (false) when the context becomes done.
  bool sleepFor(Clock::duration d) const;

 private:
  struct State {
    std::shared_ptr<State> parent;
    std::atomic<bool> canceled{false};
    std::optional<Clock::time_point> deadline;
  };
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

Error canceledError();
Error deadlineError();

}  // namespace tarro
