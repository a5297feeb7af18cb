// WinHTTP backend, in asynchronous mode: the calling thread starts each step
// (send, receive headers, read) and waits for its completion callback in
// short slices, so a cancelled context or a passed deadline is noticed
// within a fraction of a second; the request handle is then closed, which
// makes WinHTTP abandon whatever it was doing. Reads land in a buffer owned
// by the request's shared state, never in the caller's, because a read may
// still complete after the caller has gone.
#include <windows.h>
//
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "base/wide.h"
#include "platform/http_internal.h"

#ifndef WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY
#define WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY 4
#endif

namespace tarro {
namespace {

using http::RequestClock;

// Largest single read handed to WinHTTP; larger caller buffers are filled
// over several reads.
constexpr DWORD maxRead = 256 * 1024;

// WinHTTP's own step limits, far beyond the stall rule that really applies.
constexpr int dayMs = 24 * 60 * 60 * 1000;

std::string winhttpText(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return "the operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "the server name could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "could not connect to the server";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "the connection was reset or closed";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "the server's response could not be parsed";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
      return "the server's TLS certificate was not accepted";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return "the TLS connection could not be established";
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return "the request was cancelled";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return "unsupported URL scheme";
    case ERROR_WINHTTP_INVALID_URL:
      return "invalid URL";
    default:
      return "WinHTTP failure";
  }
}

std::string envValue(const wchar_t* upper, const wchar_t* lowerName) {
  for (const wchar_t* name : {upper, lowerName}) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n <= 1) continue;
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(name, value.data(), n);
    value.resize(n);
    if (!value.empty()) return narrow(value);
  }
  return "";
}

// What the completion callback and the waiting thread share. WinHTTP holds
// one reference (the request's context value) until the handle is closed.
struct State {
  std::mutex mutex;
  std::condition_variable changed;
  bool complete = false;
  DWORD error = 0;
  DWORD bytes = 0;
  // Why WinHTTP refused the server's certificate (WINHTTP_CALLBACK_STATUS_FLAG_*),
  // reported before the step fails; 0 when it did not.
  DWORD certificateFlags = 0;
  std::vector<char> buffer;
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  if (!context) return;
  auto* ref = reinterpret_cast<std::shared_ptr<State>*>(context);
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete ref;  // the last callback of the request
    return;
  }
  State& s = **ref;
  DWORD error = 0;
  DWORD bytes = 0;
  if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE) {
    std::lock_guard lock(s.mutex);
    s.certificateFlags = info && length >= sizeof(DWORD) ? *static_cast<DWORD*>(info) : 0;
    if (s.certificateFlags == 0)
      s.certificateFlags = WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR;
    return;
  }
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      bytes = length;
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      bytes = *static_cast<DWORD*>(info);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
      if (error == 0) error = ERROR_WINHTTP_INTERNAL_ERROR;
      break;
    default:
      return;
  }
  {
    std::lock_guard lock(s.mutex);
    s.complete = true;
    s.error = error;
    s.bytes = bytes;
  }
  s.changed.notify_all();
}

// A WinHTTP session pools connections. One exists per proxy choice (Wine
// ignores a proxy set on a single request, so the choice is made here), and
// a body may outlive its client, so every request keeps its session open.
class Session {
 public:
  // `proxy` is "host:port", or empty for a direct connection; without
  // `fixed`, the system's automatic settings apply (they need Windows 8.1;
  // older systems fall back to the default).
  Session(bool fixed, const std::wstring& proxy) {
    // No agent string: requests carry no header of ours.
    if (!fixed) {
      handle_ = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
      if (!handle_) {
        handle_ = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
      }
    } else if (proxy.empty()) {
      handle_ = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    } else {
      handle_ = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(),
                            WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    }
    if (handle_) {
      WinHttpSetStatusCallback(handle_, &onStatus,
                               WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS |
                                   WINHTTP_CALLBACK_FLAG_HANDLES |
                                   WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
                               0);
    }
  }
  ~Session() {
    if (handle_) WinHttpCloseHandle(handle_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  HINTERNET handle() const { return handle_; }

 private:
  HINTERNET handle_ = nullptr;
};

class WinRequest : public http::RawBody {
 public:
  WinRequest(RequestClock clock, std::shared_ptr<Session> session)
      : clock_(std::move(clock)), session_(std::move(session)) {}
  ~WinRequest() override { close(); }

  Error open(const HttpRequest& req, const std::optional<http::Proxy>& proxy) {
    if (proxy) proxyShown_ = proxy->shown();
    HINTERNET session = session_->handle();
    auto wideURL = wide(req.url);
    if (!wideURL) return Error("invalid URL " + req.url).quoting(req.url);
    std::wstring wurl = std::move(*wideURL);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wurl.c_str(), 0, 0, &parts)) return failure(GetLastError());
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
      return failure(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    }
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    connect_ = WinHttpConnect(session, host.c_str(), parts.nPort, 0);
    if (!connect_) return failure(GetLastError());
    request_ = WinHttpOpenRequest(connect_, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                  WINHTTP_DEFAULT_ACCEPT_TYPES,
                                  parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
    if (!request_) return failure(GetLastError());
    auto* ref = new std::shared_ptr<State>(state_);
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(ref);
    if (!WinHttpSetOption(request_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
      delete ref;
      return failure(GetLastError());
    }

    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request_, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    DWORD noCookies = WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(request_, WINHTTP_OPTION_DISABLE_FEATURE, &noCookies, sizeof noCookies);
    // The stall rule is enforced here; WinHTTP's own per-step defaults
    // (30 s per receive) would end a slow but live transfer.
    WinHttpSetTimeouts(request_, dayMs, dayMs, dayMs, dayMs);
    // Decoding is done by our pipeline: WinHTTP's own gzip option needs
    // Windows 8.1 and is missing from Wine.
    for (const std::string& line : http::requestHeaders(req)) {
      if (!WinHttpAddRequestHeaders(request_, wide(line).value_or(L"").c_str(),
                                    static_cast<DWORD>(-1),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return failure(GetLastError());
      }
    }

    // Credentials given for a named proxy go with the first CONNECT, so
    // no round trip is lost to a 407; WinHTTP sends them to that proxy only,
    // never through the tunnel.
    if (proxy && proxy->hasCredentials()) {
      if (!offerProxyCredentials(*proxy, WINHTTP_AUTH_SCHEME_BASIC)) {
        return failure(GetLastError());
      }
    }
    // A proxy that asks for credentials is answered once per scheme it
    // offers; a second refusal is final and reaches the caller as a 407.
    for (int attempt = 0;; ++attempt) {
      if (Error e = run([&] {
            return WinHttpSendRequest(request_, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                      WINHTTP_NO_REQUEST_DATA, 0, 0, context);
          })) {
        return e;
      }
      if (Error e = run([&] { return WinHttpReceiveResponse(request_, nullptr); })) return e;
      if (status() != 407 || attempt == 2 || !answerProxyChallenge(proxy)) return Error();
    }
  }

  bool offerProxyCredentials(const http::Proxy& proxy, DWORD scheme) {
    // Text that is not UTF-8 cannot be a credential the proxy knows.
    auto user = wide(proxy.user);
    auto password = wide(proxy.password);
    if (!user || !password) return false;
    return WinHttpSetCredentials(request_, WINHTTP_AUTH_TARGET_PROXY, scheme, user->c_str(),
                                 password->c_str(), nullptr);
  }

  // Sets the credentials a proxy's 407 asks for: Basic (or NTLM/Negotiate)
  // with the user and password of the proxy setting, else the logged-on
  // user's own through Negotiate/NTLM. False when there is nothing to offer.
  bool answerProxyChallenge(const std::optional<http::Proxy>& proxy) {
    DWORD supported = 0, first = 0, target = 0;
    if (!WinHttpQueryAuthSchemes(request_, &supported, &first, &target)) return false;
    bool given = proxy && proxy->hasCredentials();
    DWORD scheme = 0;
    if (given && (supported & WINHTTP_AUTH_SCHEME_BASIC)) {
      scheme = WINHTTP_AUTH_SCHEME_BASIC;
    } else if (supported & WINHTTP_AUTH_SCHEME_NEGOTIATE) {
      scheme = WINHTTP_AUTH_SCHEME_NEGOTIATE;
    } else if (supported & WINHTTP_AUTH_SCHEME_NTLM) {
      scheme = WINHTTP_AUTH_SCHEME_NTLM;
    } else {
      return false;
    }
    if (given) return offerProxyCredentials(*proxy, scheme);
    if (scheme == WINHTTP_AUTH_SCHEME_BASIC) return false;
    // The logged-on user's credentials, which WinHTTP sends only where its
    // automatic logon policy allows. A proxy the user named is one they
    // trust with them; one found by automatic discovery (which anyone on
    // the network can answer) keeps the system's default, intranet only.
    if (proxy) {
      DWORD policy = WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW;
      WinHttpSetOption(request_, WINHTTP_OPTION_AUTOLOGON_POLICY, &policy, sizeof policy);
    }
    return WinHttpSetCredentials(request_, WINHTTP_AUTH_TARGET_PROXY, scheme, nullptr, nullptr,
                                 nullptr);
  }

  // Whether the answer came through a TLS connection to the server, as
  // opposed to the proxy's own answer to the CONNECT that should have
  // opened the tunnel.
  bool secured() {
    PCCERT_CONTEXT cert = nullptr;
    DWORD size = sizeof cert;
    if (!WinHttpQueryOption(request_, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size) || !cert) {
      return false;
    }
    CertFreeCertificateContext(cert);
    return true;
  }

  int status() {
    DWORD code = 0;
    DWORD size = sizeof code;
    WinHttpQueryHeaders(request_, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX);
    return static_cast<int>(code);
  }

  std::string header(DWORD which) {
    DWORD size = 0;
    WinHttpQueryHeaders(request_, which, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return "";
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request_, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return "";
    }
    value.resize(size / sizeof(wchar_t));
    return narrow(value);
  }

  http::RawHeaders headers() {
    http::RawHeaders h;
    h.status = status();
    h.contentLength = contentLength();
    h.contentEncoding = header(WINHTTP_QUERY_CONTENT_ENCODING);
    h.etag = header(WINHTTP_QUERY_ETAG);
    h.lastModified = header(WINHTTP_QUERY_LAST_MODIFIED);
    h.contentRange = header(WINHTTP_QUERY_CONTENT_RANGE);
    h.contentType = header(WINHTTP_QUERY_CONTENT_TYPE);
    // The first Cache-Control line: hosts send one.
    h.cacheControl = header(WINHTTP_QUERY_CACHE_CONTROL);
    h.location = header(WINHTTP_QUERY_LOCATION);
    h.age = header(WINHTTP_QUERY_AGE);
    return h;
  }

  std::optional<int64_t> contentLength() {
    if (header(WINHTTP_QUERY_TRANSFER_ENCODING).find("chunked") != std::string::npos) {
      return std::nullopt;  // framing wins over a stated length
    }
    std::string text = header(WINHTTP_QUERY_CONTENT_LENGTH);
    int64_t length = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || length < 0) {
      return std::nullopt;
    }
    return length;
  }

  Result<size_t> readRaw(char* buffer, size_t size) override {
    if (failed_) return fail(failed_);
    if (ended_ || size == 0) return 0;
    // A read returns once its buffer is full, so ask first what has
    // arrived: a slow server's bytes then reach the caller as they come.
    if (Error e = run([&] { return WinHttpQueryDataAvailable(request_, nullptr); })) {
      return fail(e);
    }
    DWORD want =
        static_cast<DWORD>(std::min<size_t>({size, size_t{maxRead}, size_t{state_->bytes}}));
    DWORD n = 0;
    if (want > 0) {
      if (state_->buffer.size() < want) state_->buffer.resize(want);
      if (Error e = run(
              [&] { return WinHttpReadData(request_, state_->buffer.data(), want, nullptr); })) {
        return fail(e);
      }
      n = state_->bytes;
    }
    if (n == 0) {
      ended_ = true;
      return 0;
    }
    std::memcpy(buffer, state_->buffer.data(), n);
    return n;
  }

 private:
  // Starts one asynchronous step and waits for its completion, the
  // context's end or the time limit, whichever comes first.
  template <class Start>
  Error run(Start start) {
    if (Error e = clock_.err()) return abort(e);
    {
      std::lock_guard lock(state_->mutex);
      state_->complete = false;
    }
    if (!start()) return abort(failure(GetLastError()));
    std::unique_lock lock(state_->mutex);
    while (!state_->complete) {
      if (Error e = clock_.err()) {
        lock.unlock();
        return abort(e);
      }
      // Only this wait counts toward the stall window: the time the caller
      // spends between reads is its own.
      auto begin = Context::Clock::now();
      state_->changed.wait_for(lock, clock_.slice());
      clock_.waited(Context::Clock::now() - begin);
    }
    if (DWORD error = state_->error) {
      // A refused certificate is named as such whatever code the step
      // ends with (Wine's is the generic TLS one).
      constexpr DWORD certificateFault =
          WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA | WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID |
          WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID |
          WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT | WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED |
          WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED;
      if (state_->certificateFlags & certificateFault) error = ERROR_WINHTTP_SECURE_FAILURE;
      lock.unlock();
      return abort(failure(error));
    }
    return Error();
  }

  Error failure(DWORD code) const {
    std::string what = winhttpText(code) + " (WinHTTP error " + std::to_string(code) + ")";
    // A TLS handshake through a named proxy also fails when the proxy
    // refused the CONNECT and WinHTTP went on regardless (Wine's does):
    // the player learns which proxy to look at.
    if (code == ERROR_WINHTTP_SECURE_CHANNEL_ERROR && !proxyShown_.empty()) {
      what += " through the proxy " + proxyShown_;
    }
    return (ownFault(code) ? clock_.localError(what) : clock_.netError(what)).quoting(proxyShown_);
  }

  // WinHTTP failing on this computer, which any host would meet alike.
  static bool ownFault(DWORD code) {
    switch (code) {
      case ERROR_NOT_ENOUGH_MEMORY:
      case ERROR_INVALID_PARAMETER:
      case ERROR_WINHTTP_INTERNAL_ERROR:
      case ERROR_WINHTTP_INCORRECT_HANDLE_TYPE:
      case ERROR_WINHTTP_INCORRECT_HANDLE_STATE:
      case ERROR_WINHTTP_INVALID_OPTION:
      case ERROR_WINHTTP_OPTION_NOT_SETTABLE:
      case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      case ERROR_WINHTTP_AUTODETECTION_FAILED:
      case ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT:
      case ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT:
        return true;
      default:
        return false;
    }
  }

  Error abort(Error e) {
    failed_ = e;
    close();
    return e;
  }

  void close() {
    if (request_) WinHttpCloseHandle(request_);
    if (connect_) WinHttpCloseHandle(connect_);
    request_ = connect_ = nullptr;
  }

  RequestClock clock_;
  std::shared_ptr<Session> session_;
  std::string proxyShown_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  HINTERNET connect_ = nullptr;
  HINTERNET request_ = nullptr;
  bool ended_ = false;
  Error failed_;
};

class WinHttpClient : public HttpClient {
 public:
  explicit WinHttpClient(HttpLimits limits) : limits_(limits) {}

  Result<HttpResponse> send(const Context& ctx, const HttpRequest& req) override {
    RequestClock clock(ctx, req.url, limits_);
    if (Error e = clock.err()) return fail(e);
    auto route = routeFor(clock, req.url);
    if (!route) return fail(route.error());
    auto request = std::make_unique<WinRequest>(clock, route->session);
    if (Error e = request->open(req, route->proxy)) return fail(e);
    http::RawHeaders headers = request->headers();
    // 407 comes only from a proxy, whichever chose it. Through a tunnel
    // every other answer is the server's, unless no TLS connection exists:
    // then it is the proxy's answer to the CONNECT. A plain request's 502 is
    // the proxy's gateway answer.
    bool refused = headers.status == 407;
    if (route->proxy && req.url.starts_with("https:")) {
      refused = refused || (headers.status >= 300 && !request->secured());
    } else if (route->proxy) {
      refused = refused || headers.status == 502;
    }
    if (refused) {
      return fail(clock.proxyRefused(
          route->proxy ? route->proxy->shown() : "of the system's settings", headers.status));
    }
    return http::finishResponse(clock, headers, std::move(request));
  }

 private:
  struct Route {
    std::shared_ptr<Session> session;
    std::optional<http::Proxy> proxy;  // named by the environment
  };

  // When the environment names a proxy, the variables alone decide;
  // otherwise the system's settings apply to every host NO_PROXY does not
  // exempt.
  Result<Route> routeFor(const RequestClock& clock, const std::string& url) {
    http::ProxyEnv env = http::proxyEnvironment();
    bool named = !env.httpProxy.empty() || !env.httpsProxy.empty();
    bool fixed = named || http::exemptFromProxy(env, url);
    Route route;
    std::wstring server;
    if (named) {
      if (std::string setting = http::proxyFor(env, url); !setting.empty()) {
        route.proxy = http::parseProxy(setting);
        // The setting may hold a password: it is not repeated.
        if (!route.proxy) return fail(clock.localError("the proxy setting is not an http(s) URL"));
        if (route.proxy->scheme != "http") {
          return fail(clock
                          .localError("the proxy " + route.proxy->shown() +
                                      " needs a TLS connection, which WinHTTP cannot make to a "
                                      "proxy; name it with http:// instead")
                          .quoting(route.proxy->shown()));
        }
        server = wide(route.proxy->hostPort()).value_or(L"");
      }
    }
    std::string key = fixed ? "fixed " + narrow(server) : "system";
    std::lock_guard lock(mutex_);
    auto& session = sessions_[key];
    if (!session) session = std::make_shared<Session>(fixed, server);
    if (!session->handle()) {
      return fail(clock.localError("WinHTTP session failed (error " +
                                   std::to_string(GetLastError()) + ")"));
    }
    route.session = session;
    return route;
  }

  HttpLimits limits_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
};

}  // namespace

namespace http {
ProxyEnv proxyEnvironment() {
  return {envValue(L"HTTP_PROXY", L"http_proxy"), envValue(L"HTTPS_PROXY", L"https_proxy"),
          envValue(L"NO_PROXY", L"no_proxy")};
}
}  // namespace http

std::shared_ptr<HttpClient> newHttpClient(HttpLimits limits) {
  return std::make_shared<WinHttpClient>(limits);
}

}  // namespace tarro
