/*
 * Turns a request into header lines and a backend's raw response into the body a caller reads, and
 * decides which proxy a URL goes through. Proxy choice splits the URL, picks the setting for its
 * scheme and drops it when the bypass list names the host. On the way back, finishResponse stacks
 * the layers: raw bytes pass through a reader that checks the clock and the declared length, then
 * through a gzip decoder when the server encoded them. Copies of one RequestClock share a stall
 * window, which a backend advances by reporting its waiting time and the counting reader resets as
 * enough bytes arrive.
 */
#include "platform/http_internal.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "base/text.h"

namespace tarro::http {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "host", "host:port", "[v6]" or "[v6]:port" into host and port (0: none).
bool splitHostPort(std::string_view hp, std::string& host, int& port) {
  // Port 0 tells the caller that none was written; an explicit "0" is refused below, so the two
  // cannot be confused.
  port = 0;
  std::string_view portText;
  if (!hp.empty() && hp.front() == '[') {
    // Brackets are needed to tell an IPv6 address from its port: "[::1]:8080" gives host "::1" and
    // port 8080. The host is stored without them, and hostPort() puts them back.
    size_t close = hp.find(']');
    if (close == std::string_view::npos) return false;
    host = asciiLower(hp.substr(1, close - 1));
    std::string_view rest = hp.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      portText = rest.substr(1);
    }
  } else {
    size_t colon = hp.rfind(':');
    // Only a single colon separates a port. With several, as in "::1", the whole text is a bare
    // IPv6 address without a port.
    if (colon != std::string_view::npos && hp.find(':') == colon) {
      host = asciiLower(hp.substr(0, colon));
      portText = hp.substr(colon + 1);
    } else {
      host = asciiLower(hp);
    }
  }
  if (!portText.empty()) {
    auto [p, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The number has to use up the whole text, so "80x" is refused as well as 70000. A trailing
    // colon with nothing after it never gets here and counts as no port.
    if (ec != std::errc() || p != portText.data() + portText.size() || port <= 0 || port > 65535) {
      return false;
    }
  }
  return !host.empty();
}

// NO_PROXY: "*", or comma-separated hosts, IP addresses and domains (a
// domain also covers its subdomains; a leading dot or "*." only those), each
// optionally with ":port".
bool bypassed(std::string_view noProxy, const URLParts& u) {
  size_t start = 0;
  while (start <= noProxy.size()) {
    size_t end = noProxy.find(',', start);
    if (end == std::string_view::npos) end = noProxy.size();
    std::string_view entry = trim(noProxy.substr(start, end - start));
    start = end + 1;
    // Skips the gaps in lists such as "a,,b". An entry that does not parse is likewise passed over
    // below, without giving up on the rest of the list.
    if (entry.empty()) continue;
    if (entry == "*") return true;
    bool subdomainsOnly = false;
    // Removes just the star, so "*.example.com" becomes ".example.com" and takes the leading-dot
    // path below.
    if (entry.starts_with("*.")) entry.remove_prefix(1);
    if (entry.starts_with(".")) {
      entry.remove_prefix(1);
      subdomainsOnly = true;
    }
    std::string host;
    int port = 0;
    if (!splitHostPort(entry, host, port)) continue;
    // u.port already holds the scheme's default, so the entry "example.com:443" matches an https
    // URL that names no port.
    if (port != 0 && port != u.port) continue;
    // The character before the suffix must be a dot: "example.com" covers "a.example.com" but not
    // "badexample.com".
    bool sub = u.host.size() > host.size() && u.host.ends_with(host) &&
               u.host[u.host.size() - host.size() - 1] == '.';
    if (sub || (!subdomainsOnly && u.host == host)) return true;
  }
  return false;
}

// Decodes gzip on top of another body. Each read pulls compressed input when it has run out and
// returns as soon as some output exists, so a caller may get fewer bytes than it asked for.
class GzipBody : public HttpBody {
 public:
  GzipBody(std::unique_ptr<HttpBody> inner, RequestClock clock)
      : inner_(std::move(inner)), clock_(std::move(clock)), input_(64 * 1024) {
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer rather than its own
    // format. A constructor cannot return an error, so a failure is kept in ok_ and reported by
    // the first read.
    ok_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK;
  }
  ~GzipBody() override { inflateEnd(&z_); }

  Result<size_t> read(char* buffer, size_t size) override {
    if (!ok_) return fail(Error("gzip decoder unavailable"));
    // With no room for output inflate would make no progress and the loop below could spin
    // forever.
    if (size == 0) return 0;
    while (true) {
      // Input is fetched even after a gzip member has ended. The end is reported only once the
      // inner body has ended too, which lets its declared-length check run and shows whether
      // another member follows.
      if (z_.avail_in == 0 && !inputEnded_) {
        auto n = inner_->read(input_.data(), input_.size());
        if (!n) return fail(n.error());
        if (*n == 0) {
          inputEnded_ = true;
        } else {
          seenInput_ = true;
          z_.next_in = reinterpret_cast<Bytef*>(input_.data());
          z_.avail_in = static_cast<uInt>(*n);
        }
      }
      if (z_.avail_in == 0 && inputEnded_) {
        // An empty body is an empty answer; a stream cut short is not.
        if (!seenInput_ || streamEnded_) return 0;
        return fail(unexpectedEOF());
      }
      if (streamEnded_) {
        // Another gzip member follows (concatenated members are one stream).
        inflateReset(&z_);
        streamEnded_ = false;
      }
      z_.next_out = reinterpret_cast<Bytef*>(buffer);
      // avail_out is a 32-bit count on common platforms while size may be larger, so one call is
      // capped at 1 GiB. The subtraction below must use the same cap.
      z_.avail_out = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
      int rc = inflate(&z_, Z_NO_FLUSH);
      size_t produced = std::min<size_t>(size, 1u << 30) - z_.avail_out;
      if (rc == Z_STREAM_END) {
        // Not returned as the end yet: output made in this call still has to go out, and input may
        // be left over.
        streamEnded_ = true;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        return fail(
            Error("GET " + clock_.url() + ": invalid gzip body").quoting(clock_.url()).byHost());
      }
      // Input can be consumed without any output, for instance when it held just part of the gzip
      // header. Returning 0 then would look like the end of the body, so the loop goes on.
      if (produced > 0) return produced;
    }
  }

 private:
  std::unique_ptr<HttpBody> inner_;
  RequestClock clock_;
  // z_.next_in points into this buffer between reads, so it must not be resized or refilled while
  // avail_in is above 0.
  std::vector<char> input_;
  // Zeroed because inflateInit2 reads the allocator fields, where null selects zlib's own
  // allocator.
  z_stream z_{};
  bool ok_ = false;
  bool inputEnded_ = false;
  // Tells a body of no bytes at all, which is accepted, from one that stops before its gzip stream
  // is complete.
  bool seenInput_ = false;
  bool streamEnded_ = false;
};

// Raw bytes, checked against the context on every read and against the
// declared length at the end.
class CountedBody : public HttpBody {
 public:
  CountedBody(std::unique_ptr<RawBody> raw, RequestClock clock, std::optional<int64_t> declared)
      : raw_(std::move(raw)), clock_(std::move(clock)), declared_(declared) {}

  Result<size_t> read(char* buffer, size_t size) override {
    // The first failure is kept and repeated on later reads, so the raw body is not touched again
    // after an error.
    if (failed_) return fail(failed_);
    if (Error e = clock_.err()) return fail(failed_ = e);
    auto n = raw_->readRaw(buffer, size);
    if (!n) return fail(failed_ = n.error());
    clock_.received(*n);
    received_ += static_cast<int64_t>(*n);
    // With 1000 bytes declared and 600 received, a 0 from below is a broken connection, not the
    // end. Without a declared length the first 0 is taken as the end.
    if (*n == 0 && declared_ && received_ < *declared_) return fail(failed_ = unexpectedEOF());
    return *n;
  }

 private:
  std::unique_ptr<RawBody> raw_;
  RequestClock clock_;
  std::optional<int64_t> declared_;
  int64_t received_ = 0;
  Error failed_;
};

// A "%" not followed by two hex digits stays as it is, so "p%40q" becomes "p@q" while "100%" is
// unchanged.
std::string percentDecoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      int v = 0;
      std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
      out += static_cast<char>(v);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// "1024" rather than "1 KiB": the rule is stated in bytes everywhere.
std::string seconds(std::chrono::milliseconds d) {
  // 60000 ms reads "60 s"; 1500 ms stays "1500 ms" rather than being rounded.
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

}  // namespace

Error unexpectedEOF() { return Error("unexpected EOF", ErrorKind::eof).byHost(); }

std::optional<URLParts> splitURL(std::string_view url) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  URLParts u;
  u.scheme = asciiLower(url.substr(0, sep));
  std::string_view rest = url.substr(sep + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // Everything up to the last "@" is user information, which must not end up in the host that is
  // compared with the bypass list.
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (!splitHostPort(authority, u.host, u.port)) return std::nullopt;
  if (u.port == 0) u.port = u.scheme == "https" ? 443 : 80;
  return u;
}

bool exemptFromProxy(const ProxyEnv& env, std::string_view url) {
  auto u = splitURL(url);
  return u && bypassed(env.noProxy, *u);
}

std::string Proxy::hostPort() const {
  // Hosts are stored without brackets, so a colon in one can only mean an IPv6 address.
  bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<Proxy> parseProxy(std::string_view setting) {
  setting = trim(setting);
  size_t sep = setting.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  Proxy p;
  p.scheme = asciiLower(setting.substr(0, sep));
  if (p.scheme != "http" && p.scheme != "https") return std::nullopt;
  std::string_view rest = setting.substr(sep + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view info = authority.substr(0, at);
    // The first colon splits user from password, so a password may contain more of them. Decoding
    // comes after the split, which keeps an encoded colon or "@" from being taken for a separator.
    size_t colon = info.find(':');
    p.user = percentDecoded(info.substr(0, colon));
    if (colon != std::string_view::npos) p.password = percentDecoded(info.substr(colon + 1));
    authority.remove_prefix(at + 1);
  }
  if (!splitHostPort(authority, p.host, p.port)) return std::nullopt;
  if (p.port == 0) p.port = p.scheme == "https" ? 443 : 80;
  return p;
}

std::vector<std::string> requestHeaders(const HttpRequest& request) {
  // Offsets of a range count stored bytes, so a ranged request takes them as
  // they are stored. An open range without its validator could join the
  // bytes of two versions, so without one the whole resource is asked for; a
  // closed range is taken on its own, its reader checks what it gets.
  if (request.ranges.size() >= 2) {
    std::string range = "Range: bytes=";
    for (const HttpRequest::Span& r : request.ranges) {
      // Compares addresses, not values, so a first range that occurs twice still gets its comma.
      // Spans 0 to 99 and 200 to 299 give "Range: bytes=0-99,200-299".
      if (&r != &request.ranges.front()) range += ',';
      range += std::to_string(r.first) + "-" + std::to_string(r.last);
    }
    return {range};
  }
  bool open = request.rangeTo < 0;
  if (open && (request.rangeFrom <= 0 || !sendableValidator(request.ifRange))) {
    return {"Accept-Encoding: gzip"};
  }
  // From 500 with rangeTo -1 gives "bytes=500-"; from 0 to 99 gives "bytes=0-99".
  std::string range = "Range: bytes=" + std::to_string(request.rangeFrom) + "-";
  if (!open) range += std::to_string(request.rangeTo);
  std::vector<std::string> out = {range};
  if (sendableValidator(request.ifRange)) out.push_back("If-Range: " + request.ifRange);
  return out;
}

std::optional<HttpContentRange> parseContentRange(std::string_view text) {
  text = trim(text);
  if (text.size() < 6 || asciiLower(text.substr(0, 6)) != "bytes ") return std::nullopt;
  text = trim(text.substr(6));
  auto number = [](std::string_view t, int64_t& out) {
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    // from_chars accepts a minus sign, hence the test for negative values; the end check refuses
    // trailing characters.
    return !t.empty() && ec == std::errc() && end == t.data() + t.size() && out >= 0;
  };
  size_t dash = text.find('-');
  size_t slash = text.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
    return std::nullopt;
  }
  HttpContentRange r;
  if (!number(text.substr(0, dash), r.first) ||
      !number(text.substr(dash + 1, slash - dash - 1), r.last) || r.last < r.first) {
    return std::nullopt;
  }
  std::string_view complete = text.substr(slash + 1);
  if (complete != "*") {
    int64_t c = 0;
    // The last byte is inclusive, so "0-99" needs a complete length of at least 100.
    if (!number(complete, c) || c <= r.last) return std::nullopt;
    r.complete = c;
  }
  return r;
}

std::string byteRangesBoundary(std::string_view contentType) {
  size_t semicolon = contentType.find(';');
  if (asciiLower(trim(contentType.substr(0, semicolon))) != "multipart/byteranges" ||
      semicolon == std::string_view::npos) {
    return "";
  }
  std::string boundary;
  std::string_view rest = contentType.substr(semicolon + 1);
  while (!rest.empty()) {
    size_t end = rest.find(';');
    std::string_view param = trim(rest.substr(0, end));
    // Adding 1 to npos would wrap to 0 and parse the same text forever, so the last parameter is
    // handled apart.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    size_t eq = param.find('=');
    if (eq == std::string_view::npos || asciiLower(trim(param.substr(0, eq))) != "boundary") {
      continue;
    }
    if (!boundary.empty()) return "";  // two boundaries: neither can be trusted
    std::string_view value = trim(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    boundary = std::string(value);
    // Returns at once because the test for a second boundary recognises an earlier one by its not
    // being empty.
    if (boundary.empty()) return "";
  }
  // RFC 2046: 1 to 70 characters of a small set, not ending in a space.
  static constexpr std::string_view allowed =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'()+_,-./:=? ";
  if (boundary.size() > 70 || boundary.ends_with(' ') ||
      boundary.find_first_not_of(allowed) != std::string::npos) {
    return "";
  }
  return boundary;
}

std::string proxyFor(const ProxyEnv& env, std::string_view url) {
  auto u = splitURL(url);
  if (!u) return "";
  std::string_view proxy;
  // For a scheme other than these two the setting stays empty and the connection is direct.
  if (u->scheme == "http") proxy = env.httpProxy;
  if (u->scheme == "https") proxy = env.httpsProxy;
  proxy = trim(proxy);
  if (proxy.empty() || bypassed(env.noProxy, *u)) return "";
  std::string out = proxy.find("://") == std::string_view::npos ? "http://" + std::string(proxy)
                                                                : std::string(proxy);
  while (out.ends_with('/')) out.pop_back();
  return out;
}

RequestClock::RequestClock(const Context& ctx, std::string url, const HttpLimits& limits)
    : ctx_(ctx), url_(std::move(url)), limits_(limits), window_(std::make_shared<Window>()) {}

Error RequestClock::err() const {
  // The context is asked first, so a cancelled request reports its cancellation even if the stall
  // window has run out as well.
  if (Error e = ctx_.err()) return e;
  if (window_->waited >= limits_.stallWindow) {
    return netError("transfer stalled (fewer than " + std::to_string(limits_.stallBytes) +
                    " bytes in " + seconds(limits_.stallWindow) + ")");
  }
  return Error();
}

void RequestClock::received(size_t bytes) const {
  // Each window that collects enough bytes starts the next one, so only a
  // line that stays below the rate for a whole window is given up on.
  window_->bytes += static_cast<int64_t>(bytes);
  // Example with the defaults: 40000 bytes after 50 s of waiting and 30000 more by 59 s make
  // 70000, above 65536, so both counters restart. The surplus is not carried over.
  if (window_->bytes >= limits_.stallBytes) {
    window_->waited = {};
    window_->bytes = 0;
  }
}

void RequestClock::waited(Context::Clock::duration blocked) const {
  // A negative span counts as zero, so it cannot give waiting time back.
  window_->waited += std::max(blocked, Context::Clock::duration::zero());
}

std::chrono::milliseconds RequestClock::slice() const {
  // Short enough that cancellation is noticed within a fraction of a second.
  Context::Clock::duration left = limits_.stallWindow - window_->waited;
  // The stall part shrinks only with reported waiting, while the deadline is compared with the
  // clock's current time; the nearer of the two wins.
  if (auto d = ctx_.deadline()) left = std::min(left, *d - Context::Clock::now());
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left);
  // The cast drops fractions, so one millisecond is added to let a full wait reach the limit: 20.4
  // ms left gives 21. A limit already passed gives 1, and the cap is 50.
  return std::clamp(ms + std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                    std::chrono::milliseconds(50));
}

Error RequestClock::netError(std::string_view what) const { return localError(what).byHost(); }

Error RequestClock::localError(std::string_view what) const {
  return Error("GET " + url_ + ": " + std::string(what), ErrorKind::net).quoting(url_);
}

Error RequestClock::proxyRefused(const std::string& proxyShown, int status) const {
  std::string why = status == 407 ? "it asks for credentials that were not given or not accepted"
                                  : "it could not reach the server";
  // Credentials are the same whichever host is asked; a proxy that cannot
  // reach one server may still reach another.
  Error e = localError("the proxy " + proxyShown + " refused the request (HTTP " +
                       std::to_string(status) + ": " + why + ")")
                .quoting(proxyShown);
  return status == 407 ? e : std::move(e).byHost();
}

Result<HttpResponse> finishResponse(const RequestClock& clock, const RawHeaders& headers,
                                    std::unique_ptr<RawBody> raw) {
  std::string encoding = asciiLower(trim(headers.contentEncoding));
  // Reporting a full stallBytes makes received() restart the window at once. The lower bound of 0
  // keeps a negative limit from turning into a huge unsigned count.
  const std::optional<int64_t>& contentLength = headers.contentLength;
  // The headers are bytes from the server too: the body gets a whole window.
  clock.received(static_cast<size_t>(std::max<int64_t>(clock.stallBytes(), 0)));
  HttpResponse r;
  r.status = headers.status;
  // A weak tag falls through to the Last-Modified date, which may be empty too.
  if (std::string_view etag = trim(headers.etag); !etag.empty() && !etag.starts_with("W/")) {
    r.validator = std::string(etag);  // a weak tag may not be used for a range
  } else {
    r.validator = std::string(trim(headers.lastModified));
  }
  if (r.status == 206) {
    r.contentRange = parseContentRange(headers.contentRange);
    r.boundary = byteRangesBoundary(headers.contentType);
  }
  r.sent = {headers.etag,     headers.contentEncoding, headers.cacheControl,
            headers.location, headers.contentType,     headers.age};
  // The counter sits directly on the raw bytes because the declared length counts them as sent,
  // before gzip decoding.
  r.body = std::make_unique<CountedBody>(std::move(raw), clock, contentLength);
  if (encoding == "gzip" || encoding == "x-gzip") {
    r.body = std::make_unique<GzipBody>(std::move(r.body), clock);
    // Offsets and validators describe the encoded bytes, while the caller now reads decoded ones;
    // resuming with them would join unrelated positions. contentLength stays absent for the same
    // reason.
    r.validator.clear();
    r.contentRange.reset();
    r.boundary.clear();
  } else if (!encoding.empty() && encoding != "identity") {
    // Only gzip is ever asked for; anything else would reach the caller undecoded.
    return fail(Error("GET " + clock.url() + ": unsupported content encoding \"" + encoding + "\"")
                    .quoting(clock.url())
                    .quoting("\"" + encoding + "\"")
                    .byHost());
  } else {
    r.contentLength = contentLength;
  }
  return r;
}

}  // namespace tarro::http

namespace tarro {

bool sendableValidator(std::string_view validator) {
  return !validator.empty() && std::none_of(validator.begin(), validator.end(), [](char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // refused as control characters.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
}

}  // namespace tarro
