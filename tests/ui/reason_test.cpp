#include "ui/reason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/fs_tree.h"
#include "platform/http_internal.h"
#include "support/fake_http.h"
#include "support/names.h"
#include "support/release_server.h"
#include "support/temp_dir.h"
#include "update/release/release.h"
#include "update/release/url.h"
#include "update/transfer/download.h"
#include "update/updater.h"

namespace tarro {
namespace {

struct ReasonCase {
  std::string name;
  Error error;
  std::optional<Reason> reason;
};

#ifdef _WIN32
constexpr int kAccessDenied = 5, kSharingViolation = 32, kLockViolation = 33;
constexpr int kHandleDiskFull = 39, kDiskFull = 112, kFileNotFound = 2;
#else
constexpr int kAccessDenied = EACCES, kSharingViolation = EBUSY, kLockViolation = EPERM;
constexpr int kHandleDiskFull = EDQUOT, kDiskFull = ENOSPC, kFileNotFound = ENOENT;
#endif

const char* kPath = "C:\\Users\\Pilot\\AppData\\Local\\TarroMerund\\Launcher\\x.part";

// A transport error as both backends raise it: "GET <url>: <what>".
Error netError(const std::string& url, std::string_view what) {
  return http::RequestClock(Context(), url, {}).netError(what);
}

// What the libcurl backend makes of its library's account of a failure.
Error curlError(const std::string& url, const std::string& said, bool certificate = false) {
  Error e = netError(url, said).quoting(said);
  return certificate ? std::move(e).refusedCertificate() : e;
}

TEST(ClassifyError, EveryFailureGetsItsReason) {
  const std::vector<ReasonCase> cases = {
      {"no error", Error(), std::nullopt},
      // The texts other parts of the launcher produce.
      {"manifest status", Error("manifest HTTP 503"), Reason::server},
      {"manifest status, other case", Error("MANIFEST http 404"), Reason::server},
      {"response mismatch", Error("download response mismatch"), Reason::server},
      {"oversized manifest", Error("oversized manifest"), Reason::server},
      {"checksum", Error("download checksum mismatch"), Reason::integrity},
      {"signature", Error("invalid release signature"), Reason::integrity},
      {"release key signature", Error("invalid release key signature"), Reason::integrity},
      {"retired release key", Error("release key revoked"), Reason::integrity},
      // Expiry is the kind set where the time was judged, never the words.
      {"expired manifest", Error("release manifest expired", ErrorKind::expired), Reason::expired},
      {"expired release key, wrapped",
       Error("release key expired", ErrorKind::expired).wrap("update check"), Reason::expired},
      {"expiry words without the kind", Error("release manifest expired"), Reason::generic},
      {"channel", Error("invalid release channel"), Reason::integrity},
      {"asset url", Error("invalid asset URL"), Reason::integrity},
      {"installed file", Error("installed file verification failed"), Reason::integrity},
      {"incomplete game", Error("incomplete game release"), Reason::integrity},
      {"crash", Error("game stopped unexpectedly; previous version restored"), Reason::crash},
      {"failed build", Error("release previously failed to launch"), Reason::crash},
      {"probe", Error("game runtime validation failed"), Reason::generic},
      {"downgrade", Error("release downgrade rejected"), Reason::generic},
      {"nothing installed", Error("no verified installation"), Reason::generic},
      {"helper", Error("launcher update helper did not become ready"), Reason::generic},
      {"already running", Error("game already running"), Reason::generic},
      // Crash rules come first: a crash report that mentions a checksum
      // is still a crash.
      {"rule order", Error("game stopped unexpectedly after a checksum error"), Reason::crash},
      // System codes decide before the text does.
      {"access denied", Error::fromSystem("open", kAccessDenied, kPath), Reason::access},
      {"sharing violation", Error::fromSystem("rename", kSharingViolation, kPath), Reason::access},
      {"lock violation", Error::fromSystem("write", kLockViolation, kPath), Reason::access},
      {"handle disk full", Error::fromSystem("write", kHandleDiskFull, kPath), Reason::disk},
      {"disk full", Error::fromSystem("write", kDiskFull, kPath), Reason::disk},
      {"wrapped access denied, any text",
       Error::fromSystem("open", kAccessDenied, kPath).wrap("installed file verification failed"),
       Reason::access},
      {"disk full while a download is written",
       Error::fromSystem("write", kDiskFull, kPath).wrap("download checksum mismatch"),
       Reason::disk},
      {"other system code falls through to the text",
       Error::fromSystem("open", kFileNotFound, kPath).wrap("reuse verification failed"),
       Reason::integrity},
      {"other system code, plain text", Error::fromSystem("open", kFileNotFound, kPath),
       Reason::generic},
      // Network trouble, the run's deadline, a cancelled request and a body
      // that ends early.
      {"connection refused",
       curlError("http://127.0.0.1:1/x",
                 "Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to server"),
       Reason::net},
      {"deadline", Error("context deadline exceeded", ErrorKind::deadline), Reason::net},
      {"cancelled", Error("context canceled", ErrorKind::canceled), Reason::net},
      {"unexpected end", Error("unexpected EOF", ErrorKind::eof), Reason::net},
      {"wrapped end of data", Error("unexpected EOF", ErrorKind::eof).wrap("reading the release"),
       Reason::net},
      {"text rule before kind", Error("GET x: manifest HTTP 502", ErrorKind::net), Reason::server},
      // A certificate refused by TLS is not a missing connection: a network
      // that intercepts TLS shows up here. The texts of both backends.
      {"certificate, WinHTTP",
       netError("https://x/s.json",
                "the server's TLS certificate was not accepted (WinHTTP error 12175)"),
       Reason::certificate},
      {"untrusted root, libcurl",
       curlError("https://x/s.json",
                 "SSL certificate problem: self-signed certificate in certificate chain", true),
       Reason::certificate},
      {"other name, libcurl",
       curlError("https://x/s.json",
                 "SSL: no alternative certificate subject name matches target host name 'x'", true),
       Reason::certificate},
      {"TLS without a certificate fault",
       netError("https://x/s.json",
                "the TLS connection could not be established (WinHTTP error 12157)"),
       Reason::net},
      {"TLS without a certificate fault, libcurl",
       curlError("https://x/s.json",
                 "OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to x:443"),
       Reason::net},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classifyError(c.error), c.reason);
  }
}

// The fragments are matched in the launcher's own words only: a URL, a
// path, a host name or what a server, a library or the system said never
// decides, whatever words it happens to hold.
TEST(ClassifyError, OutsideTextNeverDecides) {
  const std::string checksums = "https://cdn.example/launcher/files/data/checksums.db";
  auto encoding = [](const std::string& value) {
    http::RawHeaders headers;
    headers.status = 200;
    headers.contentEncoding = value;
    auto r = http::finishResponse(http::RequestClock(Context(), "https://cdn.example/x", {}),
                                  headers, nullptr);
    return r ? Error() : r.error();
  };
  const Error refused =
      netError(checksums, "could not connect to the server (WinHTTP error 12029)");
  const std::vector<ReasonCase> cases = {
      {"a file named like a checksum, WinHTTP", refused, Reason::net},
      {"a file named like a checksum, libcurl",
       curlError(
           checksums,
           "Failed to connect to cdn.example port 443 after 3 ms: Couldn't connect to server"),
       Reason::net},
      {"a host named like a certificate, WinHTTP",
       netError("https://certificates.example/launcher/stable.json",
                "the server name could not be resolved (WinHTTP error 12007)"),
       Reason::net},
      {"a host named like a certificate, libcurl",
       curlError("https://certificates.example/launcher/stable.json",
                 "Could not resolve host: certificates.example"),
       Reason::net},
      {"a refused certificate on a host named like a checksum, WinHTTP",
       netError("https://checksums.example/launcher/stable.json",
                "the server's TLS certificate was not accepted (WinHTTP error 12175)"),
       Reason::certificate},
      {"a certificate whose name reads like a checksum, libcurl",
       curlError("https://x/s.json",
                 "SSL: certificate subject name 'checksum.example' does not match target host "
                 "name 'x'",
                 true),
       Reason::certificate},
      {"a proxy named like a signature",
       http::RequestClock(Context(), checksums, {})
           .proxyRefused("http://signatures.example:3128", 407),
       Reason::net},
      {"a wrapper that repeats its cause",
       refused.wrap("download failed: " + refused.message()).repeating(refused), Reason::net},
      {"the hosts tried after a host's reason", refused.annotated(" (hosts tried: a, b)"),
       Reason::net},
      {"a wrapper's own words still count", refused.wrap("installed file verification failed"),
       Reason::integrity},
      {"disk full under a folder named like a signature",
       Error::fromSystem("write", kDiskFull, "C:\\Users\\signature\\x.part"), Reason::disk},
      {"a missing file under a folder named like an invalid release",
       Error::fromSystem("open", kFileNotFound, "C:\\Games\\invalid release\\release.json"),
       Reason::generic},
      // Only gzip is asked for: the server's choice, whatever its name.
      {"a content encoding named like a checksum", encoding("checksum"), Reason::server},
      {"an unknown content encoding", encoding("br"), Reason::server},
      {"a manifest that is not JSON quotes the document",
       [] {
         auto r = ReleaseSource{}.verify(R"("checksum\q")");
         return r ? Error() : r.error();
       }(),
       Reason::generic},
      {"a URL that does not parse",
       [] {
         auto r = parseURL("https://cdn.example/signature%zz");
         return r ? Error() : r.error();
       }(),
       Reason::generic},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.error);
    EXPECT_EQ(classifyError(c.error), c.reason) << errorText(c.error);
  }
}

// The same through the code that raises the errors, on both targets: a site
// that forgets to record its outside text fails here.
TEST(ClassifyError, RealFailuresKeepTheirOutsideText) {
  test::TempDir dir;
  test::ReleaseServer tls(dir.path(), {.tls = true});
  auto client = newHttpClient();
  auto getError = [&](const std::string& url) {
    auto r = client->get(Context(), url);
    return r ? Error() : r.error();
  };
  auto moved = renamePath(dir.str("checksum mismatch.part"), dir.str("x"));
  auto missing = readFile(dir.str("invalid release/release.json"));
#ifdef _WIN32
  // WinHTTP's own words never name the host.
  const std::string refusedHost = "http://127.0.0.1:1";
#else
  // libcurl takes every *.localhost name for the loopback address, and
  // names the host in its account of the refusal.
  const std::string refusedHost = "http://checksums.localhost:1";
#endif
  const Error tlsRefused = getError(tls.url("/launcher/files/data/checksums.db"));
  // Wine's WinHTTP fails the handshake itself, without the certificate
  // flags Windows reports: refused, but as a plain TLS failure.
  const bool plainTLS = tlsRefused.message().find("(WinHTTP error 12157)") != std::string::npos;
  const std::vector<ReasonCase> cases = {
      {"a missing file under a folder named like an invalid release",
       missing ? Error() : missing.error(), Reason::generic},
      {"a rename of a file named like a checksum", moved, Reason::generic},
      {"a refused connection", getError(refusedHost + "/launcher/files/data/checksums.db"),
       Reason::net},
      {"a certificate nobody trusts", tlsRefused, plainTLS ? Reason::net : Reason::certificate},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.error);
    EXPECT_EQ(classifyError(c.error), c.reason) << errorText(c.error);
  }
}

// Host names in the failover's own lines: the hosts tried, for the files
// and for the manifest, and the log's line for each host set aside.
TEST(ClassifyError, HostNamesNeverDecide) {
  const std::vector<std::string> bases = {"https://checksums.example/launcher/",
                                          "https://signatures.example/launcher/"};
  // libcurl names the bare host, which neither the URL nor the host's
  // name in a line ("https://host") covers.
  auto unresolved = [](const std::string& url) {
    const std::string host = url.substr(8, url.find('/', 8) - 8);
    return curlError(url, "Could not resolve host: " + host);
  };
  ReleaseSource source;
  source.URL = bases[0] + "stable.json";
  const Network net{nullptr, std::make_shared<HostPool>()};
  std::vector<Error> logged;
  const LogFunc log = [&](const Error& e) { logged.push_back(e); };
  const Fetcher from{source, net, log};
  struct Case {
    std::string name;
    std::function<Error(const std::string& url)> failure;
    std::optional<Reason> reason;
  };
  const std::vector<Case> cases = {
      {"every host unreachable", unresolved, Reason::net},
      // The launcher's own words survive the names around them.
      {"every host sends other bytes",
       [](const std::string&) { return Error("download checksum mismatch").byHost(); },
       Reason::integrity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net.Hosts->reset(bases);
    logged.clear();
    Error e =
        from.eachHost("files/0a1b/signature.pak",
                      [&](const std::string& url, const std::string&) { return c.failure(url); });
    ASSERT_NE(e.message().find("(hosts tried: "), std::string::npos) << e.message();
    EXPECT_EQ(classifyError(e), c.reason) << errorText(e);
    ASSERT_EQ(logged.size(), 2u);
    for (const Error& line : logged) {
      // A line of the log has no kind: its own words alone give its reason.
      EXPECT_EQ(classifyError(line),
                c.reason == Reason::net ? std::optional(Reason::generic) : c.reason)
          << line.message();
    }
  }

  test::TempDir dir;
  auto client = std::make_shared<test::FakeHttpClient>();  // every request refused
  BuildSettings settings{bases[0] + "stable.json", std::string(64, '7'), "1.0.10", "false"};
  settings.moreReleaseURLs = {bases[1] + "stable.json"};
  auto updater = newUpdater(dir.str(), settings, client);
  ASSERT_TRUE(updater) << updater.error().message();
  auto manifest = updater->fetchManifest(Context());
  ASSERT_FALSE(manifest);
  ASSERT_NE(manifest.error().message().find("(hosts tried: "), std::string::npos);
  EXPECT_EQ(classifyError(manifest.error()), Reason::net) << errorText(manifest.error());
}

TEST(ErrorText, WrappersPutTheirMessageInFront) {
  Error inner("unexpected EOF", ErrorKind::eof);
  EXPECT_EQ(errorText(inner), "unexpected EOF");
  EXPECT_EQ(errorText(inner.wrap("download failed").wrap("update")),
            "update: download failed: unexpected EOF");
  // A message that already says what its cause says (the hosts tried
  // after a host's own reason) does not repeat it; the causes below it still
  // follow.
  EXPECT_EQ(errorText(inner.annotated(" (hosts tried: a, b)")),
            "unexpected EOF (hosts tried: a, b)");
  EXPECT_EQ(errorText(inner.wrap("download failed").annotated(" (hosts tried: a)")),
            "download failed (hosts tried: a): unexpected EOF");
}

}  // namespace
}  // namespace tarro
