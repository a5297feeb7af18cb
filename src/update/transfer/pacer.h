#pragma once
// The download limit: one pacer for everything the launcher downloads at
// once (every lane, host and file, the manifest and the new launcher), so
// that the player's limit holds for the line as a whole. The pacer keeps a
// clock of when the line is free again at the limit; each read charges its
// bytes to that clock and waits until it has caught up. Readers charge
// after they read, so bytes never wait in the launcher: the kernel's
// buffers before them fill, and TCP slows the server to the same pace.
//
// The waits lie between reads, outside the client's own waits on the
// line, so the stall rule (platform/http.h) never counts them: a limited
// download is slow by choice, not stalled.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/context.h"
#include "base/error.h"
#include "platform/http.h"

namespace tarro {

class RatePacer {
 public:
  using Clock = std::chrono::steady_clock;

  // Bytes per second; 0 or less is no limit. A change holds from the next
  // read on and ends the waits under the old limit within a slice, so it
  // takes effect at once.
  void setLimit(int64_t bytesPerSecond);
  int64_t limit() const;

  // The most a read should ask for now: small enough that one read at the
  // limit is a short wait, so the line is paced evenly, not in bursts.
  size_t sliceOf(size_t wanted) const;

  // Charges `bytes` that crossed the line and waits until the limit allows
  // them. Fails with the context's error once it is done.
  Error charge(const Context& ctx, int64_t bytes);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int64_t limit_ = 0;
  uint64_t generation_ = 0;   // counts the changes of the limit
  Clock::time_point free_{};  // when the bytes charged so far have had their time
};

// The client whose every body is read through the pacer.
class PacedClient final : public HttpClient {
 public:
  PacedClient(std::shared_ptr<HttpClient> inner, std::shared_ptr<RatePacer> pacer)
      : inner_(std::move(inner)), pacer_(std::move(pacer)) {}
  Result<HttpResponse> send(const Context& ctx, const HttpRequest& request) override;

 private:
  std::shared_ptr<HttpClient> inner_;
  std::shared_ptr<RatePacer> pacer_;
};

}  // namespace tarro
