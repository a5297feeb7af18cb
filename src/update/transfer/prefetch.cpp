#include "update/transfer/prefetch.h"

#include <algorithm>

#include "base/threads.h"
#include "update/transfer/byte_ranges.h"

namespace tarro {

namespace {

// Fetched chunks that may wait for the assembly to reach them.
constexpr int64_t kAhead = 8 << 20;

}  // namespace

Error readChunk(HttpBody& body, char* into, size_t size, std::atomic<int64_t>* counted) {
  for (size_t have = 0; have < size;) {
    auto n = body.read(into + have, size - have);
    if (!n) return n.error();
    if (*n == 0) return Error("patch response mismatch").byHost();
    have += *n;
    if (counted) *counted += static_cast<int64_t>(*n);
  }
  return {};
}

bool chunkMatches(std::string_view bytes, const std::string& digest) {
  return chunkDigest(bytes) == digest;
}

Prefetch::Prefetch(const Fetcher& from, const Context& ctx, const PatchPlan& plan,
                   const Asset& asset, size_t fromStep)
    : fetcher_(from), ctx_(ctx.withCancel()), plan_(plan), asset_(asset), from_(fromStep) {
  while (next_ < plan_.fetches.size() && plan_.fetches[next_].endStep <= from_) ++next_;
  // One lane per host when there are several, so a large file draws on all
  // of them; two on a single host, so one range's round trip is hidden
  // behind the other's bytes.
  const size_t hosts = fetcher_.usableHosts();
  const size_t lanes =
      std::min({plan_.fetches.size() - next_, kMaxFetchLanes, std::max<size_t>(2, hosts)});
  for (size_t n = 0; n < lanes; ++n) {
    {
      std::lock_guard lock(mutex_);
      ++running_;
    }
    auto started = startThread([this, n] { lane(n); });
    if (started) {
      threads_.push_back(std::move(*started));
      continue;
    }
    std::lock_guard lock(mutex_);
    --running_;
    // Fewer requests at once is still a patch; none at all is an error.
    if (n == 0) noStart_ = Item{.error = started.error()};
    changed_.notify_all();
    break;
  }
}

Prefetch::Item Prefetch::take(size_t step) {
  std::unique_lock lock(mutex_);
  waiting_ = true;
  waitingFor_ = step;
  changed_.notify_all();
  // Lanes that have all ended without an item for this step (they fetched
  // every range, or were stopped) have nothing more to give.
  changed_.wait(lock, [&] { return items_.contains(step) || whole_ || running_ == 0 || stop_; });
  waiting_ = false;
  if (whole_) return wholeLocked();
  auto it = items_.find(step);
  if (it == items_.end()) {
    if (noStart_) return std::move(*noStart_);
    return {.error = Error("patch plan mismatch")};
  }
  Item item = std::move(it->second);
  items_.erase(it);
  held_ -= static_cast<int64_t>(item.bytes.size());
  changed_.notify_all();
  return item;
}

Prefetch::Item Prefetch::takeWhole() {
  std::lock_guard lock(mutex_);
  return wholeLocked();
}

Prefetch::Item Prefetch::wholeLocked() {
  items_.clear();
  held_ = 0;
  changed_.notify_all();
  if (!whole_) return {.error = Error("patch plan mismatch")};
  Item item = std::move(*whole_);
  whole_.reset();
  return item;
}

void Prefetch::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  ctx_.cancel();
  changed_.notify_all();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

size_t Prefetch::startStep(const FetchRange& range) const {
  return std::max(range.firstStep, from_);
}

// A range goes out when its bytes fit the room left, or when the assembly
// already waits for it, so an answer is never left half read for long
// while installed chunks are copied. Only the first lane asks before a
// chunk has checked.
bool Prefetch::mayStart(size_t n, const FetchRange& range) const {
  if (n > 0 && !checked_) return false;
  const size_t first = startStep(range);
  const int64_t size = range.last - plan_.steps[first].offset + 1;
  return held_ + size <= kAhead || (waiting_ && waitingFor_ >= first);
}

// The end of the ranges one request asks for from range `r` on, with the
// mutex held: the neighbours that fit the request's bounds and the room
// left for fetched chunks.
size_t Prefetch::batchEnd(size_t r) const {
  size_t end = r + 1;
  if (single_) return end;
  const FetchRange& first = plan_.fetches[r];
  int64_t bytes = first.last - plan_.steps[startStep(first)].offset + 1;
  for (; end < plan_.fetches.size() && end - r < kMaxRangesPerRequest; ++end) {
    const FetchRange& more = plan_.fetches[end];
    const int64_t size = more.last - more.first + 1;
    if (bytes + size > kMaxRequestBytes || held_ + bytes + size > kAhead) break;
    bytes += size;
  }
  return end;
}

void Prefetch::lane(size_t n) {
  for (;;) {
    size_t r = 0;
    size_t end = 0;
    {
      std::unique_lock lock(mutex_);
      auto over = [&] {
        return stop_ || wholeArrived_ || next_ >= plan_.fetches.size() ||
               startStep(plan_.fetches[next_]) > failedAt_;
      };
      changed_.wait(lock, [&] { return over() || mayStart(n, plan_.fetches[next_]); });
      if (over()) break;
      r = next_;
      end = batchEnd(r);
      next_ = end;
    }
    if (!fetch(n, r, end)) break;
  }
  std::lock_guard lock(mutex_);
  --running_;
  changed_.notify_all();
}

// Ranges [r, end) of the plan. False once this lane has ended: an error, a
// whole answer, or stop(). A host that fails part-way hands the rest on to
// the next host from the first chunk it did not deliver whole: the chunks
// already checked stay, and only the one in flight is asked for again. A
// host that does not answer several ranges with their parts gets the rest
// one range per request.
bool Prefetch::fetch(size_t n, size_t r, size_t end) {
  size_t at = startStep(plan_.fetches[r]);
  for (size_t k = r; k < end;) {
    bool ended = false;
    bool busy = false;
    bool fellBack = false;
    const bool many = end - k > 1 && !single_;
    Error e = fetcher_.eachHost(
        asset_.URL,
        [&](const std::string& url, const std::string&) {
          busy = false;
          return many ? fetchMany(url, k, end, at, ended, busy, fellBack)
                      : fetchFrom(url, plan_.fetches[k], at, ended, busy);
        },
        n);
    if (ended) return false;
    if (e) {
      endAt(at, std::move(e), busy);
      return false;
    }
    if (fellBack) single_ = true;
    while (k < end && at >= plan_.fetches[k].endStep) ++k;
    if (k < end) at = std::max(at, plan_.fetches[k].firstStep);
  }
  return true;
}

// Ranges [r, end) from one host in one request, from step `at` (in range
// `r`) on; `at` moves past each chunk handed over. `fellBack` when the
// answer is not one part per range: nothing of it is used beyond the
// chunks already checked, and the caller asks again range by range.
Error Prefetch::fetchMany(const std::string& url, size_t r, size_t end, size_t& at, bool& ended,
                          bool& busy, bool& fellBack) {
  HttpRequest request{url};
  for (size_t k = r; k < end; ++k) {
    const FetchRange& range = plan_.fetches[k];
    request.ranges.push_back({k == r ? plan_.steps[at].offset : range.first, range.last});
  }
  auto response = fetcher_.client().send(ctx_, request);
  if (!response) return response.error();
  ++requests_;
  if (response->status >= 500) {
    busy = true;
    return Error("patch response mismatch").byHost();
  }
  // The whole file, or one range, to a request of several: a host that
  // takes one range at a time (a limit on ranges, a cache that merges
  // them). Ranges one by one cost a round trip each, far less than a whole
  // file that a patch did not need.
  if (response->status == 200 || (response->status == 206 && response->boundary.empty())) {
    fellBack = true;
    return Error();
  }
  if (response->status != 206) return Error("patch response mismatch").byHost();
  ByteRangeParts parts(*response->body, response->boundary, request.ranges, asset_.Size);
  for (size_t k = r; k < end; ++k) {
    const FetchRange& range = plan_.fetches[k];
    if (k > r) at = range.firstStep;
    // A part that is not the range asked for at its place (merged with its
    // neighbour, reordered, framed badly) ends the answer's use, not the
    // host's: one range per request still works there.
    if (Error e = parts.next()) {
      fellBack = true;
      return Error();
    }
    for (; at < range.endStep; ++at) {
      const PatchStep& s = plan_.steps[at];
      std::string bytes(s.size, '\0');
      if (Error e = parts.read(bytes.data(), s.size)) return e;
      fetched_ += s.size;
      if (!chunkMatches(bytes, s.digest)) return Error("damaged chunk").byHost();
      if (!push(range, {.step = at, .bytes = std::move(bytes)})) {
        ended = true;
        return Error();
      }
    }
  }
  if (parts.finish()) fellBack = true;
  return Error();
}

// Steps [at, range.endStep) from one host; `at` moves past each chunk
// handed over. `ended` when fetching has ended without an error.
Error Prefetch::fetchFrom(const std::string& url, const FetchRange& range, size_t& at, bool& ended,
                          bool& busy) {
  const int64_t first = plan_.steps[at].offset;
  auto response = fetcher_.client().send(ctx_, HttpRequest{url, first, "", range.last});
  if (!response) return response.error();
  ++requests_;
  if (response->status >= 500) {
    busy = true;
    return Error("patch response mismatch").byHost();
  }
  if (response->status == 200) {
    std::lock_guard lock(mutex_);
    if (!whole_ && !stop_) whole_ = Item{.whole = std::move(*response)};
    wholeArrived_ = true;
    changed_.notify_all();
    ended = true;
    return Error();
  }
  const auto& cr = response->contentRange;
  if (response->status != 206 || !cr || cr->first != first || cr->last != range.last ||
      (cr->complete && *cr->complete != asset_.Size) ||
      (response->contentLength && *response->contentLength != range.last - first + 1)) {
    return Error("patch response mismatch").byHost();
  }
  for (; at < range.endStep; ++at) {
    const PatchStep& s = plan_.steps[at];
    std::string bytes(s.size, '\0');
    if (Error e = readChunk(*response->body, bytes.data(), s.size, &fetched_)) return e;
    if (!chunkMatches(bytes, s.digest)) return Error("damaged chunk").byHost();
    if (!push(range, {.step = at, .bytes = std::move(bytes)})) {
      ended = true;
      return Error();
    }
  }
  return Error();
}

void Prefetch::endAt(size_t step, Error e, bool serverBusy) {
  std::lock_guard lock(mutex_);
  failedAt_ = std::min(failedAt_, step);
  items_.try_emplace(step, Item{.step = step, .error = std::move(e), .serverBusy = serverBusy});
  changed_.notify_all();
}

// Hands a chunk over; waits while more than kAhead bytes are held, unless
// the assembly waits for this very range (it takes the chunk at once, and
// the chunks held for later ranges cannot be taken before it). False once
// stopped or replaced by a whole answer.
bool Prefetch::push(const FetchRange& range, Item item) {
  std::unique_lock lock(mutex_);
  held_ += static_cast<int64_t>(item.bytes.size());
  items_.try_emplace(item.step, std::move(item));
  checked_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] {
    return stop_ || wholeArrived_ || held_ <= kAhead ||
           (waiting_ && waitingFor_ >= range.firstStep && waitingFor_ < range.endStep);
  });
  return !stop_ && !wholeArrived_;
}

}  // namespace tarro
