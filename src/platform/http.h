#pragma once
// The HTTP client seam: libcurl natively, WinHTTP on Windows. GET only,
// redirects never followed (a 3xx is the response), gzip announced and
// decoded, proxies from the environment (and on Windows from the system's
// settings), TLS checked against the system's certificates, no headers of
// our own beyond the ones a request asks for (a byte range).
//
// No request has an overall time limit: a multi-gigabyte file on a slow line
// may take hours. A request fails instead when it stalls: when a whole
// `HttpLimits::stallWindow` passes without another `HttpLimits::stallBytes`
// arriving (waiting for the connection and the headers counts as receiving
// nothing). The window only runs while the client waits for the line
// (connection, headers, body): a caller that takes its time between reads
// (a slow disk, a full queue of its own) is not charged for it, and the
// bytes that came meanwhile are there when it reads again. A caller that
// needs a deadline (the manifest fetch) puts it on its context, which runs
// on the wall clock.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace tarro {

class HttpBody {
 public:
  virtual ~HttpBody() = default;
  // Reads up to `size` bytes; 0 means the end of the body. Fails with the
  // request context's error once it is cancelled or past its deadline, with
  // a net error once the transfer stalls, and with an error of kind eof when
  // the connection ends before the declared length.
  virtual Result<size_t> read(char* buffer, size_t size) = 0;
};

struct HttpRequest {
  std::string url;
  // With `rangeFrom` > 0 only the bytes from that offset on are asked for,
  // and only while the resource still has the validator `ifRange` (an entity
  // tag or a Last-Modified date from an earlier response); otherwise the
  // server answers with the whole resource. An open range is never asked
  // for without its validator: when `ifRange` is not sendable the whole
  // resource is asked for. Ranged requests do not announce gzip: offsets count the
  // stored bytes.
  int64_t rangeFrom = 0;
  std::string ifRange;
  // The last byte wanted (inclusive), making the range closed even from
  // offset 0; -1 asks for everything from rangeFrom on.
  int64_t rangeTo = -1;
  // The most bytes the connection's receive buffer may hold for a reader
  // that takes its time (a download limit); 0 leaves the system's buffer,
  // which grows to megabytes. A large buffer lets the server send far ahead
  // of the reader, in a burst the limit was meant to spare the line. Where
  // the backend cannot reach its socket (WinHTTP) it is not applied.
  int64_t receiveWindow = 0;
  // Several closed ranges (first and last byte, inclusive) asked for in one
  // request, in this order; with two or more, rangeFrom, rangeTo and ifRange
  // are not used. The server may answer with one part per range
  // (multipart/byteranges, see HttpResponse::boundary), with one range, or
  // with the whole resource: the caller checks which it got.
  struct Span {
    int64_t first = 0;
    int64_t last = 0;
  };
  std::vector<Span> ranges;
};

// Whether a validator can go into an If-Range header as it is: not empty and
// without control characters (which would smuggle in a header of their own).
bool sendableValidator(std::string_view validator);

struct HttpContentRange {
  int64_t first = 0;
  int64_t last = 0;
  std::optional<int64_t> complete;  // absent for "*"
};

struct HttpResponse {
  int status = 0;
  // Declared body length; absent when none was declared or the body was gzip-encoded.
  std::optional<int64_t> contentLength;
  // What identifies this version of the resource for a later ranged request:
  // the strong entity tag, else the Last-Modified date; empty when there is
  // neither or the body was gzip-encoded (its bytes then are not the stored ones).
  std::string validator;
  // The Content-Range of a 206 answer, when it parses as one byte range.
  std::optional<HttpContentRange> contentRange;
  // The boundary of a 206 answer of several parts (Content-Type
  // multipart/byteranges); empty for any other answer.
  std::string boundary;
  // Headers exactly as the server sent them (empty when absent), for a
  // check of how a host serves a release: the client itself acts only on
  // the digested fields above.
  struct Sent {
    std::string etag;  // weak ones too
    std::string contentEncoding;
    std::string cacheControl;
    std::string location;     // where a redirect points
    std::string contentType;  // an HTML page instead of a file shows here
    std::string age;          // set by a cache that answered from its copy
  } sent;
  std::unique_ptr<HttpBody> body;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // The context bounds the whole request, body included: cancelling it ends
  // a blocked call within a fraction of a second.
  virtual Result<HttpResponse> send(const Context& ctx, const HttpRequest& request) = 0;
  Result<HttpResponse> get(const Context& ctx, const std::string& url) {
    return send(ctx, HttpRequest{url});
  }
};

// The stall rule. Tests shorten it; the launcher uses the defaults. A line
// that cannot bring 64 KiB in a minute (about 1 KiB/s) would need weeks for
// a game build, while any line that can install one clears it by far; and
// giving up costs nothing, since a resumed download keeps what arrived.
struct HttpLimits {
  std::chrono::milliseconds stallWindow{60000};
  int64_t stallBytes = 64 * 1024;
};

// The platform's client. Safe to use from several threads at once.
std::shared_ptr<HttpClient> newHttpClient(HttpLimits limits = {});

}  // namespace tarro
