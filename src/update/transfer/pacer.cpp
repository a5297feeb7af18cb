#include "update/transfer/pacer.h"

#include <algorithm>

namespace tarro {

namespace {

// A read at the limit takes about this long; the waits between reads are as
// short, so a change of the limit or a cancellation is seen as soon.
constexpr int64_t kSlicesPerSecond = 20;
constexpr size_t kSmallestSlice = 4096;
constexpr int64_t kSmallestWindow = 16 * 1024;
// A twentieth of the two seconds over which the line is measured.
constexpr auto kCredit = std::chrono::milliseconds(100);
// The longest a wait sleeps before it looks at the limit and the context again.
constexpr auto kWaitStep = std::chrono::milliseconds(20);

class PacedBody final : public HttpBody {
 public:
  PacedBody(std::unique_ptr<HttpBody> inner, std::shared_ptr<RatePacer> pacer, Context ctx)
      : inner_(std::move(inner)), pacer_(std::move(pacer)), ctx_(std::move(ctx)) {}

  Result<size_t> read(char* buffer, size_t size) override {
    auto n = inner_->read(buffer, pacer_->sliceOf(size));
    if (!n || *n == 0) return n;
    if (Error e = pacer_->charge(ctx_, static_cast<int64_t>(*n))) return fail(e);
    return n;
  }

 private:
  std::unique_ptr<HttpBody> inner_;
  std::shared_ptr<RatePacer> pacer_;
  Context ctx_;
};

}  // namespace

void RatePacer::setLimit(int64_t bytesPerSecond) {
  {
    std::lock_guard lock(mutex_);
    const int64_t limit = std::max<int64_t>(bytesPerSecond, 0);
    if (limit == limit_) return;
    limit_ = limit;
    ++generation_;
    // The debt run up under the old limit is forgiven: the new one counts
    // from now.
    free_ = Clock::now();
  }
  changed_.notify_all();
}

int64_t RatePacer::limit() const {
  std::lock_guard lock(mutex_);
  return limit_;
}

size_t RatePacer::sliceOf(size_t wanted) const {
  const int64_t limit = this->limit();
  if (limit <= 0) return wanted;
  const size_t slice = std::max(static_cast<size_t>(limit / kSlicesPerSecond), kSmallestSlice);
  return std::min(wanted, slice);
}

Error RatePacer::charge(const Context& ctx, int64_t bytes) {
  std::unique_lock lock(mutex_);
  if (limit_ <= 0 || bytes <= 0) return Error();
  const auto now = Clock::now();
  // A line left idle earns a little credit, no more: a reader that wakes
  // late from its wait (a busy machine) or took a moment elsewhere makes
  // up for it, but a long pause in reading must not turn into a burst
  // above the limit afterwards.
  free_ = std::max(free_, now - kCredit) +
          std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
              static_cast<double>(bytes) / static_cast<double>(limit_)));
  const auto until = free_;
  const uint64_t generation = generation_;
  while (Clock::now() < until) {
    if (Error e = ctx.err()) return e;
    changed_.wait_for(lock, std::min<Clock::duration>(until - Clock::now(), kWaitStep));
    if (generation_ != generation) break;
  }
  return ctx.err();
}

Result<HttpResponse> PacedClient::send(const Context& ctx, const HttpRequest& request) {
  HttpRequest paced = request;
  // A thirty-second of a second at the limit in the kernel's hands (which
  // doubles it for its bookkeeping): a window that still covers a long
  // round trip at the limit, and that little a host can send ahead of the
  // reader. What a lane holds ahead when its range ends is what the line
  // loses while the reader catches up with it.
  if (const int64_t limit = pacer_->limit(); limit > 0) {
    paced.receiveWindow = std::max<int64_t>(limit / 32, kSmallestWindow);
  }
  auto response = inner_->send(ctx, paced);
  if (!response || !response->body) return response;
  response->body = std::make_unique<PacedBody>(std::move(response->body), pacer_, ctx);
  return response;
}

}  // namespace tarro
