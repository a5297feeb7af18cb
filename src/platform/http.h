#pragma once
// The HTTP client seam: libcurl natively, WinHTTP on Windows. GET only,
// redirects never followed (a 3xx is the response), a 900 s overall limit
// per request, gzip announced and decoded, proxies from the environment,
// TLS checked against the system's certificates, no headers of our own.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"

namespace tarro {

class HttpBody {
 public:
  virtual ~HttpBody() = default;
  // Reads up to `size` bytes; 0 means the end of the body. Fails with the
  // request context's error once it is cancelled or past its deadline, and
  // with an error of kind eof when the connection ends before the declared length.
  virtual Result<size_t> read(char* buffer, size_t size) = 0;
};

struct HttpResponse {
  int status = 0;
  // Declared body length; absent when none was declared or the body was gzip-encoded.
  std::optional<int64_t> contentLength;
  std::unique_ptr<HttpBody> body;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // The context bounds the whole request, body included: cancelling it ends
  // a blocked call within a fraction of a second.
  virtual Result<HttpResponse> get(const Context& ctx, const std::string& url) = 0;
};

// The platform's client. Safe to use from several threads at once.
std::shared_ptr<HttpClient> newHttpClient();

}  // namespace tarro
