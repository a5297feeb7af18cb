#include "platform/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/http_internal.h"
#include "support/release_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include "base/wide.h"
#endif

namespace tarro {
namespace {

using test::ReleaseServer;
using test::ServerRule;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Bytes that do not compress and make a wrong offset show.
std::string payload(size_t size) {
  std::string s(size, '\0');
  uint32_t x = 2463534242u;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

const std::string text = [] {
  std::string s;
  for (int i = 0; i < 4000; ++i) s += "line " + std::to_string(i) + " of the release notes\n";
  return s;
}();

struct Read {
  std::string data;
  int reads = 0;  // calls that returned bytes
  Error error;
};

Read readAll(HttpBody& body, size_t chunk = 64 * 1024) {
  Read r;
  std::string buffer(chunk, '\0');
  while (true) {
    auto n = body.read(buffer.data(), buffer.size());
    if (!n) {
      r.error = n.error();
      return r;
    }
    if (*n == 0) return r;
    r.data.append(buffer.data(), *n);
    ++r.reads;
  }
}

class HttpTest : public ::testing::Test {
 protected:
  HttpTest() {
    test::writeFile(dir.path() / "launcher" / "files" / "big.bin", big);
    test::writeFile(dir.path() / "launcher" / "stable.json", text);
  }

  // The tests below read at most one value from a failed get.
  Error getError(const Context& ctx, const std::string& url) {
    auto r = client->get(ctx, url);
    if (r) {
      ADD_FAILURE() << "expected an error, got status " << r->status;
      return Error();
    }
    return r.error();
  }

  test::TempDir dir;
  const std::string big = payload(700 * 1024 + 13);
  ReleaseServer server{dir.path()};
  std::shared_ptr<HttpClient> client = newHttpClient();
};

TEST_F(HttpTest, StreamsTheBodyInChunksWithoutHeadersOfItsOwn) {
  auto r = client->get(Context(), server.url("/launcher/files/big.bin"));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->contentLength, std::optional<int64_t>(big.size()));
  Read got = readAll(*r->body);
  EXPECT_FALSE(got.error) << got.error.message();
  EXPECT_TRUE(got.data == big);
  EXPECT_GT(got.reads, 1);

  auto log = server.requests("/launcher/files/big.bin");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Method, "GET");
  EXPECT_NE(log[0].Headers["accept-encoding"].find("gzip"), std::string::npos);
  EXPECT_EQ(log[0].Headers.count("user-agent"), 0u);
  EXPECT_EQ(log[0].Headers.count("cookie"), 0u);
}

TEST_F(HttpTest, AnswersAsTheServerGaveThem) {
  struct Case {
    const char* name;
    std::string path;
    ServerRule rule;
    int status;
    std::optional<int64_t> length;
    std::string body;
  };
  const std::string json = "/launcher/stable.json";
  const Case cases[] = {
      {"plain", json, {}, 200, text.size(), text},
      {"missing file", "/launcher/nothing.json", {}, 404, 0, ""},
      {"redirect not followed",
       json,
       {.Status = 302, .Location = "/launcher/files/big.bin"},
       302,
       std::nullopt,
       ""},
      {"no length", json, {.NoLength = true}, 200, std::nullopt, text},
      {"chunked", json, {.Chunked = true}, 200, std::nullopt, text},
      {"gzip", json, {.Gzip = true}, 200, std::nullopt, text},
      {"gzip chunked", json, {.Gzip = true, .Chunked = true}, 200, std::nullopt, text},
      {"gzip without length", json, {.Gzip = true, .NoLength = true}, 200, std::nullopt, text},
      {"gzip empty", json, {.Body = "", .Gzip = true}, 200, std::nullopt, ""},
      {"server error", json, {.Status = 503, .Body = "busy"}, 503, 4, "busy"},
      {"short body without length",
       json,
       {.NoLength = true, .Truncate = 1},
       200,
       std::nullopt,
       text.substr(0, text.size() - 1)},
      {"extra byte without length",
       json,
       {.NoLength = true, .Append = 1},
       200,
       std::nullopt,
       text + "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.rule(json, c.rule);
    auto r = client->get(Context(), server.url(c.path));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->status, c.status);
    if (c.status != 302) {
      EXPECT_EQ(r->contentLength, c.length);
    }
    Read got = readAll(*r->body);
    EXPECT_FALSE(got.error) << got.error.message();
    if (c.status != 302) {
      EXPECT_TRUE(got.data == c.body) << got.data.size();
    }
  }
  EXPECT_TRUE(server.requests("/launcher/files/big.bin").empty()) << "a redirect was followed";
}

TEST_F(HttpTest, BodyFaultsAreErrors) {
  struct Case {
    const char* name;
    ServerRule rule;
    ErrorKind kind;
  };
  const Case cases[] = {
      {"one byte short of the length", {.Truncate = 1}, ErrorKind::eof},
      {"length one byte long", {.DeclaredLength = int64_t(text.size() + 1)}, ErrorKind::eof},
      {"gzip cut short", {.Gzip = true, .NoLength = true, .Truncate = 6}, ErrorKind::eof},
      {"gzip short of its length", {.Gzip = true, .Truncate = 100}, ErrorKind::eof},
      {"gzip corrupted", {.Gzip = true, .Corrupt = 40}, ErrorKind::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.rule("/launcher/stable.json", c.rule);
    auto r = client->get(Context(), server.url("/launcher/stable.json"));
    ASSERT_TRUE(r) << r.error().message();
    Read got = readAll(*r->body);
    ASSERT_TRUE(got.error);
    EXPECT_EQ(got.error.kind(), c.kind) << got.error.message();
    if (c.kind == ErrorKind::eof) {
      EXPECT_EQ(got.error.message(), "unexpected EOF");
    }
    // A failed body stays failed.
    char b[16];
    EXPECT_FALSE(r->body->read(b, sizeof b));
  }
}

TEST_F(HttpTest, SlowDripArrivesWhole) {
  server.rule("/launcher/stable.json", {.DripBytes = 4000, .DripMs = 5});
  auto r = client->get(Context(), server.url("/launcher/stable.json"));
  ASSERT_TRUE(r) << r.error().message();
  Read got = readAll(*r->body, 256 * 1024);
  EXPECT_FALSE(got.error) << got.error.message();
  EXPECT_TRUE(got.data == text);
  EXPECT_GT(got.reads, 5);
}

// Hang checks, not speed targets: the bound is generous.
constexpr auto promptly = std::chrono::seconds(2);

TEST_F(HttpTest, DeadlineEndsAStalledRequest) {
  struct Case {
    const char* name;
    ServerRule rule;
    bool headersArrive;
  };
  const Case cases[] = {
      {"stall before the headers", {.DelayMs = 60000}, false},
      {"stall after the headers", {.StallAt = 0}, true},
      {"stall inside the body", {.StallAt = 100000}, true},
      {"stall inside a gzip body", {.Gzip = true, .StallAt = 5000}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.rule("/launcher/files/big.bin", c.rule);
    auto deadline = Clock::now() + milliseconds(400);
    Context ctx = Context().withDeadline(deadline);
    auto r = client->get(ctx, server.url("/launcher/files/big.bin"));
    Error err;
    if (c.headersArrive) {
      ASSERT_TRUE(r) << r.error().message();
      Read got = readAll(*r->body);
      err = got.error;
    } else {
      ASSERT_FALSE(r);
      err = r.error();
    }
    EXPECT_TRUE(err.is(ErrorKind::deadline)) << err.message();
    EXPECT_LT(Clock::now() - deadline, promptly);
  }
}

TEST_F(HttpTest, StallRuleEndsADeadLineButNotASlowOne) {
  const auto window = milliseconds(1000);
  auto strict = newHttpClient({window, 32 * 1024});
  struct Case {
    const char* name;
    ServerRule rule;
    bool headersArrive;
    bool stalls;
  };
  const Case cases[] = {
      {"no headers", {.DelayMs = 60000}, false, true},
      {"silent after the headers", {.StallAt = 0}, true, true},
      {"silent inside the body", {.StallAt = 100000}, true, true},
      // Bytes keep coming, but at 10 KiB/s a line never clears the floor.
      {"trickling", {.DripBytes = 1024, .DripMs = 100}, true, true},
      // 16 KiB every 50 ms: well above the rule, for more than two windows.
      {"slow but steady", {.DripBytes = 16384, .DripMs = 50}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.rule("/launcher/files/big.bin", c.rule);
    // Only the stall rule or this far later deadline can end a dead line:
    // which of the two did is what the row decides on.
    Context ctx = Context().withTimeout(window * 30);
    auto start = Clock::now();
    auto r = strict->get(ctx, server.url("/launcher/files/big.bin"));
    ASSERT_EQ(bool(r), c.headersArrive) << (r ? "" : r.error().message());
    Read got;
    if (r) got = readAll(*r->body);
    Error err = r ? got.error : r.error();
    if (c.stalls) {
      EXPECT_EQ(err.kind(), ErrorKind::net) << err.message();
      EXPECT_NE(err.message().find("stalled"), std::string::npos) << err.message();
      // Never before a whole window without the bytes: however slow the
      // machine, a rule that holds cannot fail this.
      EXPECT_GE(Clock::now() - start, window);
    } else {
      EXPECT_FALSE(err) << err.message();
      EXPECT_TRUE(got.data == big);
    }
  }
}

// The stall window is the line's, not the reader's: a reader that stops for
// longer than a window (a slow disk, a full queue of its own) finds the
// bytes that came meanwhile and goes on.
TEST_F(HttpTest, ReaderPausesAreNotStalls) {
  const auto window = milliseconds(300);
  auto strict = newHttpClient({window, 32 * 1024});
  struct Case {
    const char* name;
    ServerRule rule;
    size_t readFirst;  // bytes taken before the pause
  };
  const Case cases[] = {
      {"pause before the first read", {}, 0},
      {"pause inside the body", {}, 16 * 1024},
      {"pause inside a gzip body", {.Gzip = true}, 16 * 1024},
      {"pause inside a chunked body", {.Chunked = true}, 100 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.rule("/launcher/files/big.bin", c.rule);
    auto r = strict->get(Context(), server.url("/launcher/files/big.bin"));
    ASSERT_TRUE(r) << r.error().message();
    std::string got;
    std::string buffer(4096, '\0');
    while (got.size() < c.readFirst) {
      auto n = r->body->read(buffer.data(), buffer.size());
      ASSERT_TRUE(n) << n.error().message();
      ASSERT_GT(*n, 0u);
      got.append(buffer.data(), *n);
    }
    std::this_thread::sleep_for(window * 2);
    Read rest = readAll(*r->body);
    EXPECT_FALSE(rest.error) << rest.error.message();
    EXPECT_TRUE(got + rest.data == big) << got.size() + rest.data.size();
  }
}

TEST_F(HttpTest, RangesAskOnlyForTheSameContent) {
  const std::string path = "/launcher/files/big.bin";
  auto whole = client->get(Context(), server.url(path));
  ASSERT_TRUE(whole) << whole.error().message();
  const std::string tag = whole->validator;
  ASSERT_FALSE(tag.empty());
  whole->body.reset();
  struct Case {
    const char* name;
    std::string ifRange;
    ServerRule rule;
    int status;
    std::optional<HttpContentRange> range;
    std::string body;
    bool ranged = true;  // whether Range and If-Range went out
  };
  const int64_t from = 1000;
  const int64_t size = static_cast<int64_t>(big.size());
  const Case cases[] = {
      {"same content", tag, {}, 206, HttpContentRange{from, size - 1, size}, big.substr(from)},
      {"changed content", "\"other\"", {}, 200, std::nullopt, big},
      {"range ignored", tag, {.IgnoreRange = true}, 200, std::nullopt, big},
      {"gzip is not asked for",
       tag,
       {.Gzip = true},
       206,
       HttpContentRange{from, size - 1, size},
       big.substr(from)},
      // Without a validator a range could join two versions: the whole is asked for.
      {"no validator", "", {}, 200, std::nullopt, big, false},
      {"validator with a line break", tag + "\r\nX-Evil: 1", {}, 200, std::nullopt, big, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.rule(path, c.rule);
    auto r = client->send(Context(), HttpRequest{server.url(path), from, c.ifRange});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->contentRange.has_value(), c.range.has_value());
    if (r->contentRange && c.range) {
      EXPECT_EQ(r->contentRange->first, c.range->first);
      EXPECT_EQ(r->contentRange->last, c.range->last);
      EXPECT_EQ(r->contentRange->complete, c.range->complete);
    }
    EXPECT_TRUE(readAll(*r->body).data == c.body);
    auto log = server.requests(path);
    EXPECT_EQ(log.back().Headers["range"], c.ranged ? "bytes=1000-" : "");
    EXPECT_EQ(log.back().Headers["if-range"], c.ranged ? c.ifRange : "");
    EXPECT_EQ(log.back().Headers.count("x-evil"), 0u);
  }
}

// Several ranges go out in one Range header, and a multipart answer names
// its boundary, which the patch's part reader needs; any other answer names
// none, whatever its Content-Type says.
TEST_F(HttpTest, SeveralRangesInOneRequest) {
  const std::string path = "/launcher/files/big.bin";
  HttpRequest request{server.url(path)};
  request.ranges = {{10, 19}, {4000, 4095}};
  auto r = client->send(Context(), request);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, 206);
  EXPECT_EQ(r->boundary, "tarro-byteranges");
  EXPECT_NE(readAll(*r->body).data.find(big.substr(4000, 96)), std::string::npos);
  EXPECT_EQ(server.requests(path).back().Headers["range"], "bytes=10-19,4000-4095");

  server.rule(path, {.IgnoreRange = true});
  r = client->send(Context(), request);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->boundary, "");
}

TEST(HttpBoundaryTest, ComesOnlyFromAByteRangesType) {
  const std::pair<const char*, const char*> cases[] = {
      {"multipart/byteranges; boundary=abc", "abc"},
      {"Multipart/ByteRanges;boundary=\"a b:c\"", "a b:c"},
      {"multipart/byteranges; charset=x; BOUNDARY=3d6b6a416f9b5", "3d6b6a416f9b5"},
      {"multipart/byteranges", ""},
      {"multipart/byteranges; boundary=", ""},
      {"multipart/byteranges; boundary=a; boundary=b", ""},
      {"multipart/byteranges; boundary=a\r\nb", ""},
      {"multipart/byteranges; boundary=\"ends in a space \"", ""},
      {"multipart/mixed; boundary=abc", ""},
      {"application/octet-stream", ""},
  };
  for (const auto& [type, boundary] : cases) {
    SCOPED_TRACE(type);
    EXPECT_EQ(http::byteRangesBoundary(type), boundary);
  }
  EXPECT_EQ(http::byteRangesBoundary("multipart/byteranges; boundary=" + std::string(71, 'a')), "");
}

TEST_F(HttpTest, CancelFromAnotherThreadEndsABlockedCall) {
  for (bool inBody : {false, true}) {
    SCOPED_TRACE(inBody ? "blocked in read" : "blocked in get");
    server.rule("/launcher/files/big.bin",
                inBody ? ServerRule{.StallAt = 1000} : ServerRule{.DelayMs = 60000});
    Context ctx = Context().withCancel();
    Clock::time_point canceledAt;
    std::thread canceler([&] {
      std::this_thread::sleep_for(milliseconds(300));
      canceledAt = Clock::now();
      ctx.cancel();
    });
    auto r = client->get(ctx, server.url("/launcher/files/big.bin"));
    Error err;
    if (inBody) {
      EXPECT_TRUE(r) << r.error().message();
      if (r) err = readAll(*r->body).error;
    } else {
      EXPECT_FALSE(r);
      if (!r) err = r.error();
    }
    auto returnedAt = Clock::now();
    canceler.join();
    EXPECT_TRUE(err.is(ErrorKind::canceled)) << err.message();
    EXPECT_LT(returnedAt - canceledAt, promptly);
  }
}

TEST_F(HttpTest, AlreadyDoneContextSendsNothing) {
  Context ctx = Context().withCancel();
  ctx.cancel();
  Error err = getError(ctx, server.url("/launcher/stable.json"));
  EXPECT_TRUE(err.is(ErrorKind::canceled)) << err.message();
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpTest, TransportFailuresAreNetErrors) {
  std::string refused;
  {
    // A port that was just in use and is now closed.
    ReleaseServer gone;
    refused = gone.url("/launcher/stable.json");
  }
  for (const std::string& url : {refused, std::string("http://tarro-merund.invalid/x.json")}) {
    SCOPED_TRACE(url);
    Error err = getError(Context(), url);
    EXPECT_EQ(err.kind(), ErrorKind::net) << err.message();
    EXPECT_NE(err.message().find(url), std::string::npos) << err.message();
  }
}

TEST_F(HttpTest, UntrustedCertificateIsRefused) {
  ReleaseServer tls(dir.path(), {.tls = true});
  Error err = getError(Context(), tls.url("/launcher/stable.json"));
  EXPECT_EQ(err.kind(), ErrorKind::net) << err.message();
  EXPECT_TRUE(tls.requests().empty()) << "a request went over an unchecked connection";
}

TEST_F(HttpTest, ConnectionsAreReused) {
  std::vector<int> ports;
  for (int i = 0; i < 3; ++i) {
    auto r = client->get(Context(), server.url("/launcher/stable.json"));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(readAll(*r->body).data == text);
  }
  auto log = server.requests("/launcher/stable.json");
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].ClientPort, log[2].ClientPort);
}

TEST_F(HttpTest, OneClientServesSeveralThreads) {
  std::vector<std::thread> threads;
  std::vector<std::string> got(4);
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] {
      auto r = client->get(Context(), server.url("/launcher/files/big.bin"));
      if (r) got[i] = readAll(*r->body, 10000).data;
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_TRUE(g == big) << g.size();
}

TEST_F(HttpTest, ProxiesComeFromTheEnvironment) {
  // The server answers proxy requests from its own tree, and stands in for
  // an https:// proxy with a certificate nobody trusts.
  ReleaseServer tlsProxy(dir.path(), {.tls = true});
  const std::string port = std::to_string(server.port());
  const std::string elsewhere = "http://releases.tarro-merund.invalid/launcher/stable.json";
  const std::string local = server.url("/launcher/stable.json");
  struct Case {
    const char* name;
    std::string proxy;      // HTTP_PROXY
    std::string noProxy;    // NO_PROXY
    std::string needsAuth;  // credentials the proxy asks for
    std::string url;
    ServerRule rule;    // for /launcher/stable.json
    bool proxied;       // the request reached the proxy and came back whole
    bool direct;        // the request went straight to the server
    std::string error;  // a fragment of the error, else success
  };
  const std::string refused = "proxy http://127.0.0.1:" + port + " refused the request";
  const Case cases[] = {
      {"plain", "http://127.0.0.1:" + port, "", "", elsewhere, {}, true, false, ""},
      {"without a scheme", "127.0.0.1:" + port, "", "", elsewhere, {}, true, false, ""},
      {"Basic from the URL",
       "http://us%40er:pa%3Ass@127.0.0.1:" + port,
       "",
       "us@er:pa:ss",
       elsewhere,
       {},
       true,
       false,
       ""},
      {"407 without credentials",
       "http://127.0.0.1:" + port,
       "",
       "us@er:pa:ss",
       elsewhere,
       {},
       false,
       false,
       refused + " (HTTP 407"},
      {"407 with wrong credentials",
       "http://us%40er:s3cret-wrong@127.0.0.1:" + port,
       "",
       "us@er:pa:ss",
       elsewhere,
       {},
       false,
       false,
       refused + " (HTTP 407"},
      {"502 from the proxy",
       "http://127.0.0.1:" + port,
       "",
       "",
       elsewhere,
       {.Status = 502, .Body = "bad gateway"},
       false,
       false,
       refused + " (HTTP 502"},
      {"NO_PROXY exempts its host",
       "http://127.0.0.1:" + port,
       "127.0.0.1",
       "",
       local,
       {},
       false,
       true,
       ""},
      {"NO_PROXY exempts only its host",
       "http://127.0.0.1:" + port,
       "127.0.0.1",
       "",
       elsewhere,
       {},
       true,
       false,
       ""},
#ifdef _WIN32
      {"https:// proxy",
       "https://s3cret@127.0.0.1:" + std::to_string(tlsProxy.port()),
       "",
       "",
       elsewhere,
       {},
       false,
       false,
       "needs a TLS connection"},
#else
      // TLS to the proxy, its certificate checked like a server's.
      {"https:// proxy",
       "https://s3cret@127.0.0.1:" + std::to_string(tlsProxy.port()),
       "",
       "",
       elsewhere,
       {},
       false,
       false,
       "GET " + elsewhere},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.requireProxyAuth(c.needsAuth);
    server.rule("/launcher/stable.json", c.rule);
    size_t seen = server.requests().size();
    test::ScopedEnv env("HTTP_PROXY", c.proxy.c_str());
    test::ScopedEnv bypass("NO_PROXY", c.noProxy.empty() ? nullptr : c.noProxy.c_str());
    auto r = client->get(Context(), c.url);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->status, 200);
      EXPECT_TRUE(readAll(*r->body).data == text);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind(), ErrorKind::net) << r.error().message();
      EXPECT_NE(r.error().message().find(c.error), std::string::npos) << r.error().message();
      // Credentials stay between the launcher and the proxy.
      EXPECT_EQ(r.error().message().find("s3cret"), std::string::npos);
      EXPECT_EQ(r.error().message().find("pa:ss"), std::string::npos);
    }
    auto log = server.requests();
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(seen));
    bool proxied = false, direct = false;
    for (const auto& e : log) {
      if (e.Proxied && e.Status == 200) proxied = true;
      if (!e.Proxied) direct = true;
    }
    EXPECT_EQ(proxied, c.proxied);
    EXPECT_EQ(direct, c.direct);
    EXPECT_TRUE(tlsProxy.requests().empty()) << "a request went to an unchecked proxy";
  }
  server.requireProxyAuth("");
  {
    // HTTPS goes through a CONNECT tunnel, which this proxy refuses.
    test::ScopedEnv env("HTTPS_PROXY", server.url("").c_str());
    Error err = getError(Context(), "https://releases.tarro-merund.invalid/launcher/stable.json");
    EXPECT_TRUE(err) << "the CONNECT refusal must fail the request";
    bool tunneled = false;
    for (const auto& e : server.requests()) {
      if (e.Method == "CONNECT" && e.Target == "releases.tarro-merund.invalid:443") tunneled = true;
    }
    EXPECT_TRUE(tunneled);
  }
}

TEST(HttpProxyTest, ChoosesByNoProxyRules) {
  struct Case {
    const char* noProxy;
    const char* url;
    bool proxied;
  };
  const Case cases[] = {
      {"", "http://releases.example.com/x", true},
      {"*", "http://releases.example.com/x", false},
      {"example.com", "http://releases.example.com/x", false},
      {"example.com", "http://example.com/x", false},
      {"example.com", "http://notexample.com/x", true},
      {".example.com", "http://example.com/x", true},
      {".example.com", "http://a.example.com/x", false},
      {"*.example.com", "http://a.example.com/x", false},
      {"other.org, EXAMPLE.com ", "http://Releases.Example.COM:8080/x", false},
      {"example.com:8080", "http://example.com:8080/x", false},
      {"example.com:8080", "http://example.com/x", true},
      {"127.0.0.1", "http://127.0.0.1:5000/x", false},
      {"127.0.0.1", "http://127.0.0.10/x", true},
      {"::1", "http://[::1]:5000/x", false},
      {"example.com", "http://user@evil.org/@example.com", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.noProxy) + " / " + c.url);
    http::ProxyEnv env{"proxy.local:3128", "", c.noProxy};
    EXPECT_EQ(http::proxyFor(env, c.url), c.proxied ? "http://proxy.local:3128" : "");
  }
  http::ProxyEnv env{"http://a:1", "https://b:2/", ""};
  EXPECT_EQ(http::proxyFor(env, "http://x/"), "http://a:1");
  EXPECT_EQ(http::proxyFor(env, "https://x/"), "https://b:2");
  EXPECT_EQ(http::proxyFor(http::ProxyEnv{}, "https://x/"), "");
}

}  // namespace
}  // namespace tarro
