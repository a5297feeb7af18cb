/*
 * Answers HTTP requests from a map of prepared responses and logs each URL asked for. send copies
 * the response out under the mutex, so a later serve for the same URL leaves bodies already handed
 * out unchanged. The body then streams its copy chunk by chunk without holding that lock.
 */
#include "support/fake_http.h"

#include <algorithm>
#include <thread>

namespace tarro::test {

namespace {

class FakeBody : public HttpBody {
 public:
  FakeBody(Context ctx, FakeResponse r) : ctx_(std::move(ctx)), r_(std::move(r)) {}
  Result<size_t> read(char* buffer, size_t size) override {
    if (Error e = ctx_.err()) return fail(e);
    // At the end of data neither the delay nor beforeChunk runs.
    if (pos_ >= r_.body.size()) {
      if (r_.failAfterBody) return fail(r_.failAfterBody);
      return size_t{0};
    }
    if (r_.chunkDelay.count() > 0 && !ctx_.sleepFor(r_.chunkDelay)) return fail(ctx_.err());
    if (r_.beforeChunk) r_.beforeChunk();
    // With chunk 4 and a 10-byte body, a large buffer gets 4, 4 and 2 bytes. chunk must be above
    // zero, since a read of 0 bytes means the end.
    size_t n = std::min({size, r_.chunk, r_.body.size() - pos_});
    std::copy_n(r_.body.data() + pos_, n, buffer);
    pos_ += n;
    return n;
  }

 private:
  Context ctx_;
  FakeResponse r_;
  size_t pos_ = 0;
};

}  // namespace

Result<HttpResponse> FakeHttpClient::send(const Context& ctx, const HttpRequest& request) {
  const std::string& url = request.url;
  FakeResponse r;
  {
    std::lock_guard lock(mutex_);
    // Logged before the lookup, so URLs without a response are listed too.
    requests_.push_back(url);
    auto it = responses_.find(url);
    if (it == responses_.end()) return fail(unknownError);
    r = it->second;
  }
  if (Error e = ctx.err()) return fail(e);
  HttpResponse out;
  out.status = r.status;
  if (r.declaredLength) {
    out.contentLength = r.declaredLength;
  } else if (r.declareLength) {
    // Taken before the move below empties r.
    out.contentLength = static_cast<int64_t>(r.body.size());
  }
  out.body = std::make_unique<FakeBody>(ctx, std::move(r));
  return out;
}

void FakeHttpClient::serve(const std::string& url, FakeResponse response) {
  std::lock_guard lock(mutex_);
  responses_[url] = std::move(response);
}

std::vector<std::string> FakeHttpClient::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeHttpClient::clearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

}  // namespace tarro::test
