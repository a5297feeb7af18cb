#pragma once
// A local release server for tests: tests/support/release_server.py, started
// for the fixture's lifetime and stopped with it (also when the test process
// dies). Works the same natively and under Wine, where the Windows test
// program starts the Linux python3 and talks to it only through files and
// one loopback connection.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "update/release/json.h"

namespace tarro::test {

class ServerProcess;

// How the server answers one path; an empty rule serves the file as it is.
struct ServerRule {
  int Status = 0;                         // 0: 200, or 404 when there is no such file
  std::string Location;                   // Location header (with a 3xx status)
  std::optional<std::string> Body;        // served instead of the file
  bool Gzip = false;                      // gzip-encoded when the request accepts gzip
  std::string ContentEncoding;            // sent as Content-Encoding, the body left as it is
  std::optional<int64_t> DeclaredLength;  // Content-Length sent instead of the true one
  bool NoLength = false;                  // no Content-Length; the connection closes at the end
  bool Chunked = false;                   // chunked transfer encoding
  int64_t Truncate = 0;                   // bytes cut from the end (still declared)
  int64_t Append = 0;                     // bytes sent after the body (not declared)
  std::optional<int64_t> Corrupt;         // offset of one flipped byte
  std::optional<int64_t> CorruptRange;    // the same, in 206 answers only
  std::optional<int64_t> StallAt;         // body bytes sent before the server falls silent
  int64_t DripBytes = 0;                  // a line of this many bytes (headers too)...
  double DripMs = 0;                      // ...every this many milliseconds
  bool Timeline = false;                  // small writes, each logged when it went out (sent())
  bool SharedLine = false;                // all answers' drips share one line
  bool Endless = false;                   // the body never ends
  int DelayMs = 0;                        // pause before the headers
  std::optional<int64_t> DropAt;          // body bytes sent before the connection ends
  std::optional<std::string> ETag;        // entity tag sent instead of the content's; "" for none
  bool IgnoreRange = false;               // a Range request gets the whole body (200)
  int64_t RangeShift = 0;                 // a 206 answer starts this far from the offset asked
  bool IgnoreIfRange = false;             // a range is answered whatever If-Range names
  // How a request of several ranges is answered: "" one part per range;
  // "whole" the whole body (200); "first" the first range alone (206);
  // "reversed" the parts in the opposite order.
  std::string SeveralRanges;
  int Times = 0;  // holds for this many requests of its path, then the file is served plainly

  template <class V>
  void fields(V& v) {
    v("status", Status, json::omitEmpty);
    v("location", Location, json::omitEmpty);
    v("body", Body, json::omitEmpty);
    v("gzip", Gzip, json::omitEmpty);
    v("contentEncoding", ContentEncoding, json::omitEmpty);
    v("declaredLength", DeclaredLength, json::omitEmpty);
    v("noLength", NoLength, json::omitEmpty);
    v("chunked", Chunked, json::omitEmpty);
    v("truncate", Truncate, json::omitEmpty);
    v("append", Append, json::omitEmpty);
    v("corrupt", Corrupt, json::omitEmpty);
    v("corruptRange", CorruptRange, json::omitEmpty);
    v("stallAt", StallAt, json::omitEmpty);
    v("dripBytes", DripBytes, json::omitEmpty);
    v("dripMs", DripMs, json::omitEmpty);
    v("timeline", Timeline, json::omitEmpty);
    v("sharedLine", SharedLine, json::omitEmpty);
    v("endless", Endless, json::omitEmpty);
    v("delayMs", DelayMs, json::omitEmpty);
    v("dropAt", DropAt, json::omitEmpty);
    v("etag", ETag, json::omitEmpty);
    v("ignoreRange", IgnoreRange, json::omitEmpty);
    v("rangeShift", RangeShift, json::omitEmpty);
    v("ignoreIfRange", IgnoreIfRange, json::omitEmpty);
    v("severalRanges", SeveralRanges, json::omitEmpty);
    v("times", Times, json::omitEmpty);
  }
};

// One request as the server saw it. Header names are lower case.
struct LoggedRequest {
  std::string Method;
  std::string Path;    // path part of the target
  std::string Target;  // request target as sent (absolute URL through a proxy)
  bool Proxied = false;
  std::map<std::string, std::string> Headers;
  int Status = 0;
  int ClientPort = 0;     // tells connections apart
  int64_t BodyBytes = 0;  // length of the body it was answered with
  int64_t FileBytes = 0;  // of it, the file's bytes (a multipart answer also has framing)

  template <class V>
  void fields(V& v) {
    v("method", Method);
    v("path", Path);
    v("target", Target);
    v("proxied", Proxied);
    v("headers", Headers);
    v("status", Status);
    v("clientPort", ClientPort);
    v("bodyBytes", BodyBytes);
    v("fileBytes", FileBytes);
  }
};

// One write of a body with a timeline rule, as it went out.
struct SentPiece {
  std::string Path;
  double T = 0;  // the server's monotonic clock, in seconds
  int64_t Bytes = 0;

  template <class V>
  void fields(V& v) {
    v("path", Path);
    v("t", T);
    v("bytes", Bytes);
  }
};

class ReleaseServer {
 public:
  struct Options {
    bool tls = false;  // HTTPS with a self-signed certificate nobody trusts
    int port = 0;      // plain HTTP port; 0 for any free one (a build's fixed URL names one)
  };

  // Serves `root` (may be empty: only rules with a body answer). Throws
  // std::runtime_error when the server cannot be started.
  explicit ReleaseServer(const std::filesystem::path& root = {});
  ReleaseServer(const std::filesystem::path& root, Options options);
  ~ReleaseServer();
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  // The port url() names.
  int port() const { return tls_ ? tlsPort_ : port_; }
  // "http://127.0.0.1:<port>" + path (https with Options::tls).
  std::string url(const std::string& path = "/") const;

  void setRoot(const std::filesystem::path& root);
  void rule(const std::string& path, const ServerRule& rule);
  void clearRules();
  // Proxy requests must carry Basic credentials "user:password" ("" for none needed).
  void requireProxyAuth(const std::string& credentials);

  // Every request so far, in arrival order; with a path, only those for it.
  std::vector<LoggedRequest> requests(const std::string& path = "") const;
  // Every write of a body served under a timeline rule so far, in order.
  std::vector<SentPiece> sent() const;

 private:
  void writeScript();

  std::filesystem::path control_;
  std::string root_;
  std::map<std::string, ServerRule> rules_;
  std::string proxyAuth_;
  bool tls_ = false;
  int port_ = 0;
  int tlsPort_ = 0;
  std::unique_ptr<ServerProcess> process_;
};

}  // namespace tarro::test
