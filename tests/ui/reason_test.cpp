#include "ui/reason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace tarro {
namespace {

struct ReasonCase {
  std::string name;
  Error error;
  std::string_view reason;
};

#ifdef _WIN32
constexpr int kAccessDenied = 5, kSharingViolation = 32, kLockViolation = 33;
constexpr int kHandleDiskFull = 39, kDiskFull = 112, kFileNotFound = 2;
#else
constexpr int kAccessDenied = EACCES, kSharingViolation = EBUSY, kLockViolation = EPERM;
constexpr int kHandleDiskFull = EDQUOT, kDiskFull = ENOSPC, kFileNotFound = ENOENT;
#endif

const char* kPath = "C:\\Users\\Pilot\\AppData\\Local\\TarroMerund\\Launcher\\x.part";

TEST(ClassifyError, EveryFailureGetsItsReason) {
  const std::vector<ReasonCase> cases = {
      {"no error", Error(), ""},
      // The texts other parts of the launcher produce.
      {"manifest status", Error("manifest HTTP 503"), "server"},
      {"manifest status, other case", Error("MANIFEST http 404"), "server"},
      {"response mismatch", Error("download response mismatch"), "server"},
      {"oversized manifest", Error("oversized manifest"), "server"},
      {"checksum", Error("download checksum mismatch"), "integrity"},
      {"signature", Error("invalid release signature"), "integrity"},
      {"channel", Error("invalid release channel"), "integrity"},
      {"asset url", Error("invalid asset URL"), "integrity"},
      {"installed file", Error("installed file verification failed"), "integrity"},
      {"incomplete game", Error("incomplete game release"), "integrity"},
      {"crash", Error("game stopped unexpectedly; previous version restored"), "crash"},
      {"failed build", Error("release previously failed to launch"), "crash"},
      {"probe", Error("game runtime validation failed"), "generic"},
      {"downgrade", Error("release downgrade rejected"), "generic"},
      {"nothing installed", Error("no verified installation"), "generic"},
      {"helper", Error("launcher update helper did not become ready"), "generic"},
      {"already running", Error("game already running"), "generic"},
      // Crash rules come first: a crash report that mentions a checksum
      // is still a crash.
      {"rule order", Error("game stopped unexpectedly after a checksum error"), "crash"},
      // System codes decide before the text does.
      {"access denied", Error::fromSystem("open", kAccessDenied, kPath), "access"},
      {"sharing violation", Error::fromSystem("rename", kSharingViolation, kPath), "access"},
      {"lock violation", Error::fromSystem("write", kLockViolation, kPath), "access"},
      {"handle disk full", Error::fromSystem("write", kHandleDiskFull, kPath), "disk"},
      {"disk full", Error::fromSystem("write", kDiskFull, kPath), "disk"},
      {"wrapped access denied, any text",
       Error::fromSystem("open", kAccessDenied, kPath).wrap("installed file verification failed"),
       "access"},
      {"disk full while a download is written",
       Error::fromSystem("write", kDiskFull, kPath).wrap("download checksum mismatch"), "disk"},
      {"other system code falls through to the text",
       Error::fromSystem("open", kFileNotFound, kPath).wrap("reuse verification failed"),
       "integrity"},
      {"other system code, plain text", Error::fromSystem("open", kFileNotFound, kPath), "generic"},
      // Network trouble, the run's deadline, a cancelled request and a body
      // that ends early.
      {"connection refused", Error("GET http://127.0.0.1:1/x: connection refused", ErrorKind::net),
       "net"},
      {"deadline", Error("context deadline exceeded", ErrorKind::deadline), "net"},
      {"cancelled", Error("context canceled", ErrorKind::canceled), "net"},
      {"unexpected end", Error("unexpected EOF", ErrorKind::eof), "net"},
      {"wrapped end of data", Error("unexpected EOF", ErrorKind::eof).wrap("reading the release"),
       "net"},
      {"text rule before kind", Error("GET x: manifest HTTP 502", ErrorKind::net), "server"},
      // A certificate refused by TLS is not a missing connection: a network
      // that intercepts TLS shows up here. The texts of both backends.
      {"certificate, WinHTTP",
       Error("GET https://x/s.json: the server's TLS certificate was not accepted (WinHTTP error "
             "12175)",
             ErrorKind::net),
       "certificate"},
      {"untrusted root, libcurl",
       Error("GET https://x/s.json: SSL certificate problem: self-signed certificate in "
             "certificate chain",
             ErrorKind::net),
       "certificate"},
      {"other name, libcurl",
       Error("GET https://x/s.json: SSL: no alternative certificate subject name matches target "
             "host name 'x'",
             ErrorKind::net),
       "certificate"},
      {"TLS without a certificate fault",
       Error("GET https://x/s.json: the TLS connection could not be established (WinHTTP error "
             "12157)",
             ErrorKind::net),
       "net"},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classifyError(c.error), c.reason);
  }
}

TEST(ErrorText, WrappersPutTheirMessageInFront) {
  Error inner("unexpected EOF", ErrorKind::eof);
  EXPECT_EQ(errorText(inner), "unexpected EOF");
  EXPECT_EQ(errorText(inner.wrap("download failed").wrap("update")),
            "update: download failed: unexpected EOF");
  // A wrapper that already quotes its cause does not repeat it.
  EXPECT_EQ(errorText(inner.wrap("download failed: unexpected EOF")),
            "download failed: unexpected EOF");
}

}  // namespace
}  // namespace tarro
