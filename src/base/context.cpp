#include "base/context.h"

#include <algorithm>
#include <thread>

namespace tarro {

Error canceledError() { return Error("context canceled", ErrorKind::canceled); }
Error deadlineError() { return Error("context deadline exceeded", ErrorKind::deadline); }

Context::Context() : state_(std::make_shared<State>()) {}

Context Context::withCancel() const {
  auto s = std::make_shared<State>();
  s->parent = state_;
  return Context(s);
}

Context Context::withDeadline(Clock::time_point t) const {
  auto s = std::make_shared<State>();
  s->parent = state_;
  s->deadline = t;
  return Context(s);
}

void Context::cancel() const { state_->canceled = true; }

std::optional<Context::Clock::time_point> Context::deadline() const {
  std::optional<Clock::time_point> best;
  for (const State* s = state_.get(); s; s = s->parent.get()) {
    if (s->deadline && (!best || *s->deadline < *best)) best = s->deadline;
  }
  return best;
}

Error Context::err() const {
  for (const State* s = state_.get(); s; s = s->parent.get()) {
    if (s->canceled) return canceledError();
  }
  if (auto d = deadline(); d && Clock::now() >= *d) return deadlineError();
  return Error();
}

bool Context::sleepFor(Clock::duration d) const {
  auto end = Clock::now() + d;
  while (!done()) {
    auto now = Clock::now();
    if (now >= end) return true;
    std::this_thread::sleep_for(
        std::min<Clock::duration>(end - now, std::chrono::milliseconds(10)));
  }
  return false;
}

}  // namespace tarro
