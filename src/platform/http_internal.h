#pragma once
// Pieces both HTTP backends share: the proxy choice, the per-request clock
// and the body pipeline on top of a backend's raw byte stream (declared
// length check, gzip decoding). Internal to src/platform.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.h"

namespace tarro::http {

// The overall limit of one request: connection, headers and the whole body.
inline constexpr std::chrono::seconds requestLimit{900};

// The parts of an http(s) URL the client needs before it connects.
struct URLParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, without IPv6 brackets
  int port = 0;        // explicit or the scheme's default
};
std::optional<URLParts> splitURL(std::string_view url);

// HTTP_PROXY / HTTPS_PROXY / NO_PROXY, upper case winning over lower case.
struct ProxyEnv {
  std::string httpProxy;
  std::string httpsProxy;
  std::string noProxy;
};
// The platform's environment, read when called.
ProxyEnv proxyEnvironment();
// The proxy a request for `url` goes through as "scheme://host:port", or ""
// for a direct connection. A proxy given without a scheme is an http proxy.
std::string proxyFor(const ProxyEnv& env, std::string_view url);

// The caller's context plus the request's own time limit.
class RequestClock {
 public:
  RequestClock(const Context& ctx, std::string url)
      : ctx_(ctx), url_(std::move(url)), limit_(Context::Clock::now() + requestLimit) {}
  // The context's error, the time-limit error, or none.
  Error err() const;
  // How long a wait may block before err() must be asked again.
  std::chrono::milliseconds slice() const;
  const std::string& url() const { return url_; }
  // "GET <url>: <what>" as a transport error.
  Error netError(std::string_view what) const;

 private:
  Context ctx_;
  std::string url_;
  Context::Clock::time_point limit_;
};

// A backend's body bytes as they come off the connection (chunked framing
// already removed), before any content decoding.
class RawBody {
 public:
  virtual ~RawBody() = default;
  // Some bytes, 0 at the end of the body, or an error.
  virtual Result<size_t> readRaw(char* buffer, size_t size) = 0;
};

// The response as the caller sees it. `contentLength` is what the server
// declared (or absent); `contentEncoding` the Content-Encoding header. A
// gzip body is decoded and its length then reported as absent; a body that
// ends before its declared length fails with "unexpected EOF" (kind eof).
Result<HttpResponse> finishResponse(const RequestClock& clock, int status,
                                    std::optional<int64_t> contentLength,
                                    std::string_view contentEncoding, std::unique_ptr<RawBody> raw);

Error unexpectedEOF();

}  // namespace tarro::http
