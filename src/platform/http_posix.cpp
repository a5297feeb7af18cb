// libcurl backend. Each request runs on its own multi handle, stepped by the
// calling thread: get() until the headers are in, read() until some body
// bytes are. Waits are cut into short slices so a cancelled context or a
// passed deadline ends a blocked call promptly, and a full buffer pauses the
// transfer so memory stays bounded whatever the consumer's pace.
#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/text.h"
#include "platform/http_internal.h"

namespace tarro {
namespace {

using http::RequestClock;

// Bytes held for the consumer before the transfer is paused.
constexpr size_t maxPending = 256 * 1024;

std::string envValue(const char* upper, const char* lowerName) {
  for (const char* name : {upper, lowerName}) {
    if (const char* v = std::getenv(name); v && *v) return v;
  }
  return "";
}

// Connections and name lookups are shared by every request of a client,
// whichever thread makes it; a body may outlive its client, so each transfer
// keeps the share alive.
class Share {
 public:
  Share() : handle_(curl_share_init()) {
    curl_share_setopt(handle_, CURLSHOPT_LOCKFUNC, &Share::lock);
    curl_share_setopt(handle_, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
    curl_share_setopt(handle_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  ~Share() { curl_share_cleanup(handle_); }
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;
  CURLSH* handle() const { return handle_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Share*>(self)->locks_[data % lockCount].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Share*>(self)->locks_[data % lockCount].unlock();
  }

  static constexpr int lockCount = CURL_LOCK_DATA_LAST;
  CURLSH* handle_;
  std::mutex locks_[lockCount];
};

// Failures of libcurl on this computer, which any host would meet alike:
// it could not start, lacks a feature, was handed something it cannot use,
// or could not read its own certificate store or write what it received.
bool ownFault(CURLcode code) {
  switch (code) {
    case CURLE_FAILED_INIT:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_NOT_BUILT_IN:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_WRITE_ERROR:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
      return true;
    default:
      return false;
  }
}

class CurlTransfer : public http::RawBody {
 public:
  CurlTransfer(RequestClock clock, std::shared_ptr<Share> share)
      : clock_(std::move(clock)), share_(std::move(share)) {}

  ~CurlTransfer() override {
    if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    if (headers_) curl_slist_free_all(headers_);
  }

  Error start(const HttpRequest& request, const std::optional<http::Proxy>& proxy) {
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (!easy_ || !multi_) return clock_.localError("cannot initialise libcurl");
    // Decoding stays ours so both backends judge a gzip body by one rule,
    // including a stream that ends too early.
    for (const std::string& line : http::requestHeaders(request)) {
      headers_ = curl_slist_append(headers_, line.c_str());
    }
    curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy_, CURLOPT_SHARE, share_->handle());
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, 128L * 1024);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    if (proxy) {
      proxyShown_ = proxy->shown();
      tunneled_ = request.url.starts_with("https:");
      // Credentials go in their own options, never inside a URL that an
      // error text might repeat; Basic is sent without waiting for a 407.
      curl_easy_setopt(easy_, CURLOPT_PROXY, proxyShown_.c_str());
      if (!proxy->user.empty() || !proxy->password.empty()) {
        curl_easy_setopt(easy_, CURLOPT_PROXYUSERNAME, proxy->user.c_str());
        curl_easy_setopt(easy_, CURLOPT_PROXYPASSWORD, proxy->password.c_str());
        curl_easy_setopt(easy_, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
      }
      curl_easy_setopt(easy_, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(easy_, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    } else {
      curl_easy_setopt(easy_, CURLOPT_PROXY, "");  // direct, whatever the environment says
    }
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    // The end-to-end tests serve over TLS with a root made for the run.
    // The Windows launcher trusts only its system's store and never reads
    // this; this backend builds no launcher that downloads.
    if (const char* roots = std::getenv("TM_TEST_TLS_ROOTS"); roots && *roots) {
      curl_easy_setopt(easy_, CURLOPT_CAINFO, roots);
      curl_easy_setopt(easy_, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::onWrite);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    if (request.receiveWindow > 0) {
      // The buffer is set before the connection is made, so that the
      // window offered from the first packet on is the small one; a pooled
      // connection would carry the system's grown buffer, so none is used
      // and this one is not kept.
      receiveWindow_ = static_cast<int>(std::min<int64_t>(request.receiveWindow, 1 << 24));
      // What curl holds for the reader is as far ahead of it as the kernel's buffer.
      pendingCap_ = std::min<size_t>(maxPending, static_cast<size_t>(receiveWindow_));
      curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE,
                       static_cast<long>(std::min<size_t>(128 * 1024, pendingCap_)));
      curl_easy_setopt(easy_, CURLOPT_SOCKOPTFUNCTION, &CurlTransfer::onSocket);
      curl_easy_setopt(easy_, CURLOPT_SOCKOPTDATA, this);
      curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
    }
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
      return clock_.localError("cannot start the transfer");
    }
    return Error();
  }

  // Runs the transfer until the final response's headers are in.
  Error awaitHeaders() {
    while (!headersDone_) {
      if (finished_) return transferError();
      if (Error e = step(true)) return e;
    }
    return Error();
  }

  static int onSocket(void* data, curl_socket_t socket, curlsocktype purpose) {
    auto* t = static_cast<CurlTransfer*>(data);
    if (purpose == CURLSOCKTYPE_IPCXN) {
      (void)setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &t->receiveWindow_, sizeof t->receiveWindow_);
    }
    return CURL_SOCKOPT_OK;
  }

  int status() const {
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    return static_cast<int>(code);
  }
  const http::RawHeaders& headers() {
    rawHeaders_.status = status();
    return rawHeaders_;
  }
  // A proxy's refusal of the request itself, as opposed to the server's
  // answer. Through a tunnel every answer is the server's (the proxy's own
  // is the CONNECT's, see transferError); a plain request's 407 or 502 is
  // the proxy's gateway answer.
  Error proxyRefusal(int status) const {
    if (!proxyShown_.empty() && !tunneled_ && (status == 407 || status == 502)) {
      return clock_.proxyRefused(proxyShown_, status);
    }
    return Error();
  }

  Result<size_t> readRaw(char* buffer, size_t size) override {
    if (size == 0) return 0;
    while (pendingOffset_ == pending_.size()) {
      pending_.clear();
      pendingOffset_ = 0;
      if (finished_ && !paused_) {
        if (Error e = transferError()) return fail(e);
        return 0;
      }
      // While the caller waits, bytes go straight into its buffer; only
      // what does not fit is held back.
      direct_ = buffer;
      directRoom_ = size;
      directFilled_ = 0;
      Error e;
      if (paused_) {
        // Hands back what curl held while paused, possibly right here.
        paused_ = false;
        curl_easy_pause(easy_, CURLPAUSE_CONT);
      } else {
        e = step(false);
      }
      size_t filled = directFilled_;
      direct_ = nullptr;
      directRoom_ = directFilled_ = 0;
      if (e) return fail(e);
      if (filled > 0) return filled;
    }
    size_t n = std::min(size, pending_.size() - pendingOffset_);
    std::memcpy(buffer, pending_.data() + pendingOffset_, n);
    pendingOffset_ += n;
    return n;
  }

 private:
  // One slice of work: transfer what is ready, then wait briefly for more.
  Error step(bool forHeaders) {
    if (Error e = clock_.err()) return e;
    int running = 0;
    if (CURLMcode mc = curl_multi_perform(multi_, &running); mc != CURLM_OK) {
      return clock_.localError(curl_multi_strerror(mc)).quoting(curl_multi_strerror(mc));
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        finished_ = true;
        result_ = msg->data.result;
      }
    }
    if (finished_ || (forHeaders && headersDone_) || pendingOffset_ < pending_.size() || paused_) {
      return Error();
    }
    // Only this wait counts toward the stall window: the time the caller
    // spends between reads is its own.
    int ready = 0;
    auto begin = Context::Clock::now();
    CURLMcode mc =
        curl_multi_poll(multi_, nullptr, 0, static_cast<int>(clock_.slice().count()), &ready);
    clock_.waited(Context::Clock::now() - begin);
    if (mc != CURLM_OK) {
      return clock_.localError(curl_multi_strerror(mc)).quoting(curl_multi_strerror(mc));
    }
    return Error();
  }

  Error transferError() const {
    if (result_ == CURLE_OK) return Error();
    // A tunnel the proxy would not open.
    long connectCode = 0;
    curl_easy_getinfo(easy_, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    if (!proxyShown_.empty() && connectCode >= 300) {
      return clock_.proxyRefused(proxyShown_, static_cast<int>(connectCode));
    }
    if (result_ == CURLE_PARTIAL_FILE) return http::unexpectedEOF();
    if (result_ == CURLE_OPERATION_TIMEDOUT) {
      if (Error e = clock_.err()) return e;
    }
    std::string what = errorText_[0] ? errorText_ : curl_easy_strerror(result_);
    // libcurl's words name hosts and what a certificate carries: the code
    // is what tells a refused certificate.
    Error e = (ownFault(result_) ? clock_.localError(what) : clock_.netError(what)).quoting(what);
    if (result_ == CURLE_PEER_FAILED_VERIFICATION) e = std::move(e).refusedCertificate();
    return e;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      // A new response begins (after a 1xx one or a proxy's CONNECT
      // answer): forget the earlier headers.
      t->rawHeaders_ = http::RawHeaders{};
      t->chunked_ = false;
    } else if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(t->easy_, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200) {
        t->headersDone_ = true;
        if (t->chunked_) t->rawHeaders_.contentLength.reset();  // framing wins over a stated length
      }
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
      std::string name(line.substr(0, colon));
      name = asciiLower(name);
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.back() == '\r' || value.back() == '\n' ||
                                value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
      }
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      http::RawHeaders& h = t->rawHeaders_;
      if (name == "content-encoding") {
        h.contentEncoding = std::string(value);
      } else if (name == "etag") {
        h.etag = std::string(value);
      } else if (name == "last-modified") {
        h.lastModified = std::string(value);
      } else if (name == "content-range") {
        h.contentRange = std::string(value);
      } else if (name == "content-type") {
        h.contentType = std::string(value);
      } else if (name == "cache-control") {
        if (!h.cacheControl.empty()) h.cacheControl += ", ";
        h.cacheControl += value;
      } else if (name == "location") {
        h.location = std::string(value);
      } else if (name == "age") {
        h.age = std::string(value);
      } else if (name == "content-length") {
        int64_t length = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (ec == std::errc() && end == value.data() + value.size() && length >= 0) {
          h.contentLength = length;
        }
      } else if (name == "transfer-encoding") {
        t->chunked_ = value.find("chunked") != std::string_view::npos;
      }
    }
    return size * count;
  }

  static size_t onWrite(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    size_t total = size * count;
    if (t->pending_.size() - t->pendingOffset_ >= t->pendingCap_) {
      t->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    size_t direct = std::min(total, t->directRoom_ - t->directFilled_);
    if (direct > 0) {
      std::memcpy(t->direct_ + t->directFilled_, data, direct);
      t->directFilled_ += direct;
    }
    t->pending_.append(data + direct, total - direct);
    return total;
  }

  RequestClock clock_;
  std::shared_ptr<Share> share_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* headers_ = nullptr;
  char errorText_[CURL_ERROR_SIZE] = {};
  bool headersDone_ = false;
  bool finished_ = false;
  bool paused_ = false;
  int receiveWindow_ = 0;
  size_t pendingCap_ = maxPending;
  bool chunked_ = false;
  bool tunneled_ = false;
  CURLcode result_ = CURLE_OK;
  http::RawHeaders rawHeaders_;
  std::string proxyShown_;
  std::string pending_;
  size_t pendingOffset_ = 0;
  char* direct_ = nullptr;
  size_t directRoom_ = 0;
  size_t directFilled_ = 0;
};

class CurlClient : public HttpClient {
 public:
  explicit CurlClient(HttpLimits limits) : limits_(limits) {}

  Result<HttpResponse> send(const Context& ctx, const HttpRequest& request) override {
    RequestClock clock(ctx, request.url, limits_);
    if (Error e = clock.err()) return fail(e);
    std::optional<http::Proxy> proxy;
    if (std::string setting = http::proxyFor(http::proxyEnvironment(), request.url);
        !setting.empty()) {
      proxy = http::parseProxy(setting);
      // The setting may hold a password: it is not repeated.
      if (!proxy) return fail(clock.localError("the proxy setting is not an http(s) URL"));
    }
    auto transfer = std::make_unique<CurlTransfer>(clock, share_);
    if (Error e = transfer->start(request, proxy)) return fail(e);
    if (Error e = transfer->awaitHeaders()) return fail(e);

    http::RawHeaders headers = transfer->headers();
    if (Error e = transfer->proxyRefusal(headers.status)) return fail(e);
    return http::finishResponse(clock, headers, std::move(transfer));
  }

 private:
  HttpLimits limits_;
  std::shared_ptr<Share> share_ = std::make_shared<Share>();
};

}  // namespace

namespace http {
ProxyEnv proxyEnvironment() {
  return {envValue("HTTP_PROXY", "http_proxy"), envValue("HTTPS_PROXY", "https_proxy"),
          envValue("NO_PROXY", "no_proxy")};
}
}  // namespace http

std::shared_ptr<HttpClient> newHttpClient(HttpLimits limits) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return std::make_shared<CurlClient>(limits);
}

}  // namespace tarro
