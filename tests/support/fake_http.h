#pragma once
// An in-memory HTTP client for tests of the update engine that need exact
// control over what a "server" answers and a log of what was asked.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/http.h"

namespace tarro::test {

struct FakeResponse {
  int status = 200;
  std::string body;
  // Declared length: the body's size unless set; nullopt with
  // declareLength false means no length is declared.
  bool declareLength = true;
  std::optional<int64_t> declaredLength;
  size_t chunk = 64 * 1024;                 // bytes per read
  std::chrono::milliseconds chunkDelay{0};  // pause before each chunk
  std::function<void()> beforeChunk;        // called before each chunk (a test's clock)
  Error failAfterBody;                      // returned instead of the end of data
};

class FakeHttpClient : public HttpClient {
 public:
  Result<HttpResponse> send(const Context& ctx, const HttpRequest& request) override;

  void serve(const std::string& url, FakeResponse response);
  // Every URL asked for, in order.
  std::vector<std::string> requests() const;
  void clearRequests();
  // Error for URLs without a response; default: a network error.
  Error unknownError = Error("dial tcp: connection refused", ErrorKind::net);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, FakeResponse> responses_;
  std::vector<std::string> requests_;
};

}  // namespace tarro::test
