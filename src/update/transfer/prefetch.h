#pragma once
// The chunks a patch fetches, fetched ahead of the assembly that writes the
// new file: the ranges of the plan are asked for on threads of their own, up
// to a few requests at once and spread over the run's hosts, several
// neighbouring ranges in one request (a multipart/byteranges answer), and
// every chunk is checked against its digest before it is handed over. The
// assembly takes them in file order; what waits for it is bounded.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "platform/http.h"
#include "update/release/release.h"
#include "update/transfer/delta.h"
#include "update/transfer/fetcher.h"

namespace tarro {

// Exactly `size` bytes of a range answer; one that ends early is not the
// range asked for. `counted` follows every read, for progress.
Error readChunk(HttpBody& body, char* into, size_t size, std::atomic<int64_t>* counted = nullptr);

bool chunkMatches(std::string_view bytes, const std::string& digest);

// Requests in flight at once: enough to hide each range's round trip
// behind another's bytes, or to draw on two or three hosts at once.
inline constexpr size_t kMaxFetchLanes = 3;

// Ranges asked for in one request, and their bytes at most (a single range
// may be longer). A patch of many small edits has hundreds of ranges, and
// one round trip each, one lane after another, costs more than their bytes:
// a request of many ranges pays one. The bytes stay well under what may
// wait for the assembly, so two lanes still overlap; the count keeps the
// Range header under a kilobyte, which hosts and caches take.
inline constexpr size_t kMaxRangesPerRequest = 32;
inline constexpr int64_t kMaxRequestBytes = 1 << 20;
class Prefetch {
 public:
  struct Item {
    size_t step = 0;
    std::string bytes;                  // the chunk of `step`, checked
    Error error;                        // fetching ended here
    bool serverBusy = false;            // with a 5xx answer: no verdict on the chunks
    std::optional<HttpResponse> whole;  // a 200 answer: its body is the whole file
  };

  // Fetches the ranges of `plan` from step `fromStep` on. The first request
  // goes out alone; the others follow once a chunk of it checked, so a
  // server that ignores ranges or sends damage costs one answer, not one
  // per lane.
  Prefetch(const Fetcher& from, const Context& ctx, const PatchPlan& plan, const Asset& asset,
           size_t fromStep);
  ~Prefetch() { stop(); }
  Prefetch(const Prefetch&) = delete;
  Prefetch& operator=(const Prefetch&) = delete;

  // The item of the next fetched step, `step`; waits for it. An error item
  // ends the patch.
  Item take(size_t step);

  // Whether a host answered a range with the whole file. That answer
  // replaces everything from byte 0, so the assembly takes it at once
  // rather than copying installed chunks while it waits unread.
  bool wholeArrived() const { return wholeArrived_; }
  // The whole answer, once wholeArrived(); the chunks fetched beside it
  // belong to the assembly it replaces and are dropped.
  Item takeWhole();

  // Ends the fetching (open requests are cancelled) and waits for it.
  void stop();

  int64_t fetched() const { return fetched_; }
  int64_t requests() const { return requests_; }

 private:
  // takeWhole() with the mutex held.
  Item wholeLocked();
  void lane(size_t n);
  bool mayStart(size_t n, const FetchRange& range) const;
  size_t batchEnd(size_t r) const;
  bool fetch(size_t n, size_t r, size_t end);
  Error fetchFrom(const std::string& url, const FetchRange& range, size_t& at, bool& ended,
                  bool& busy);
  Error fetchMany(const std::string& url, size_t r, size_t end, size_t& at, bool& ended, bool& busy,
                  bool& fellBack);
  void endAt(size_t step, Error e, bool serverBusy);
  bool push(const FetchRange& range, Item item);
  size_t startStep(const FetchRange& range) const;

  const Fetcher fetcher_;
  const Context ctx_;
  const PatchPlan& plan_;
  const Asset& asset_;
  const size_t from_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<size_t, Item> items_;  // by step
  std::optional<Item> whole_;
  std::optional<Item> noStart_;  // no lane could start: the reason
  size_t next_ = 0;              // the next range a lane takes
  size_t failedAt_ = SIZE_MAX;   // the first step a lane ended at with an error
  int64_t held_ = 0;
  size_t waitingFor_ = 0;
  bool waiting_ = false;
  bool checked_ = false;  // a chunk has checked: more requests may go out
  bool stop_ = false;
  size_t running_ = 0;
  std::atomic<bool> wholeArrived_{false};
  // A host answered a request of several ranges with anything but their
  // parts (the whole file, one range, parts it merged or reordered): from
  // then on every request asks for one range.
  std::atomic<bool> single_{false};
  std::atomic<int64_t> fetched_{0};
  std::atomic<int64_t> requests_{0};
  std::vector<std::thread> threads_;
};

}  // namespace tarro
