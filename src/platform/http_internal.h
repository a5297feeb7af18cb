#pragma once
// Pieces both HTTP backends share: the proxy choice, the per-request clock
// with its stall rule, and the body pipeline on top of a backend's raw byte
// stream (declared length check, gzip decoding, validators and ranges).
// Internal to src/platform.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.h"

namespace tarro::http {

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
// The proxy a request for `url` goes through as "scheme://host:port" (with
// any credentials the setting carries), or "" for a direct connection. A
// proxy given without a scheme is an http proxy.
std::string proxyFor(const ProxyEnv& env, std::string_view url);
// Whether NO_PROXY names the host of `url`.
bool exemptFromProxy(const ProxyEnv& env, std::string_view url);

// A proxy setting taken apart. The credentials are percent-decoded and go
// only to the proxy itself: never into an error text or a log.
struct Proxy {
  std::string scheme;  // "http" or "https"
  std::string host;
  int port = 0;
  std::string user;
  std::string password;
  // "host:port", with brackets around an IPv6 address.
  std::string hostPort() const;
  bool hasCredentials() const { return !user.empty() || !password.empty(); }
  // "scheme://host:port", without the credentials: safe to show.
  std::string shown() const { return scheme + "://" + hostPort(); }
};
// Absent for a setting that is not an http(s) URL with a host.
std::optional<Proxy> parseProxy(std::string_view setting);

// The caller's context plus the stall rule of HttpLimits. The stall window
// counts only the time a backend spends blocked on the line, never the time
// between the caller's reads: bytes that arrived while the caller was busy
// are there when it comes back. The context's deadline stays wall time.
// Copies share the window, so every layer of one request sees one clock.
class RequestClock {
 public:
  RequestClock(const Context& ctx, std::string url, const HttpLimits& limits);
  // The context's error, the stall error, or none.
  Error err() const;
  // Bytes came off the connection.
  void received(size_t bytes) const;
  // A backend was blocked this long waiting for the line.
  void waited(Context::Clock::duration blocked) const;
  int64_t stallBytes() const { return limits_.stallBytes; }
  // How long the next wait for the line may block before err() must be
  // asked again: never past the stall window or the context's deadline.
  std::chrono::milliseconds slice() const;
  const std::string& url() const { return url_; }
  // "GET <url>: <what>" as a transport error between us and the host,
  // marked as the host's.
  Error netError(std::string_view what) const;
  // The same words for a failure of this computer's own (libcurl or WinHTTP
  // that cannot start, a proxy setting that cannot be used): every host
  // would fail the same way.
  Error localError(std::string_view what) const;
  // A proxy turned the request down (407, or a 502 of its own).
  Error proxyRefused(const std::string& proxyShown, int status) const;

 private:
  struct Window {
    Context::Clock::duration waited{};
    int64_t bytes = 0;
  };
  Context ctx_;
  std::string url_;
  HttpLimits limits_;
  std::shared_ptr<Window> window_;
};

// The response headers a backend hands to the common pipeline.
struct RawHeaders {
  int status = 0;
  std::optional<int64_t> contentLength;
  std::string contentEncoding;
  std::string etag;
  std::string lastModified;
  std::string contentRange;
  std::string contentType;
  std::string cacheControl;  // Cache-Control (repeated lines joined by ", " where seen)
  std::string location;
  std::string age;
};

// The header lines a request carries, without line ends: gzip announced, or
// for a ranged request "Range" and "If-Range".
std::vector<std::string> requestHeaders(const HttpRequest& request);
// Parses "bytes first-last/complete" (complete may be "*").
std::optional<HttpContentRange> parseContentRange(std::string_view text);
// The boundary of a "multipart/byteranges; boundary=..." Content-Type, or
// empty for any other type or a boundary that RFC 2046 does not allow.
std::string byteRangesBoundary(std::string_view contentType);

// A backend's body bytes as they come off the connection (chunked framing
// already removed), before any content decoding.
class RawBody {
 public:
  virtual ~RawBody() = default;
  // Some bytes, 0 at the end of the body, or an error.
  virtual Result<size_t> readRaw(char* buffer, size_t size) = 0;
};

// The response as the caller sees it. A gzip body is decoded and its length
// and validator then reported as absent; a body that ends before its
// declared length fails with "unexpected EOF" (kind eof).
Result<HttpResponse> finishResponse(const RequestClock& clock, const RawHeaders& headers,
                                    std::unique_ptr<RawBody> raw);

Error unexpectedEOF();

}  // namespace tarro::http
