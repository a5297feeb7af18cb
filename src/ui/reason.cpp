#include "ui/reason.h"

#include <algorithm>
#include <array>

#include "base/system_error.h"
#include "base/text.h"

namespace tarro {

namespace {

struct ReasonRule {
  Reason reason;
  std::string_view fragment;  // lower case
};

// First match wins, so the order matters: a crash message that mentions a
// checksum is still a crash.
constexpr std::array<ReasonRule, 14> reasonRules{{
    {Reason::crash, "game stopped unexpectedly"},
    {Reason::crash, "previously failed to launch"},
    {Reason::integrity, "checksum"},
    {Reason::integrity, "signature"},
    {Reason::integrity, "verification failed"},
    {Reason::integrity, "invalid release"},
    {Reason::integrity, "invalid asset"},
    {Reason::integrity, "incomplete game"},
    // A release key the publisher has replaced by a newer one.
    {Reason::integrity, "release key revoked"},
    {Reason::server, "manifest http"},
    {Reason::server, "response mismatch"},
    {Reason::server, "oversized"},
    // Only gzip is ever asked for: anything else is the server's doing.
    {Reason::server, "unsupported content encoding"},
    // The WinHTTP backend names the certificate when TLS refuses one (the
    // libcurl backend marks the error instead). A network that intercepts
    // TLS looks like this, and is not "no connection": the player must
    // learn that the server's identity failed.
    {Reason::certificate, "certificate"},
}};

// A message with its outside text blanked: what is left is the launcher's
// own words. A blank is no letter, so the words on either side of one never
// join into a fragment.
std::string ownWords(const Error& e) {
  std::string text = e.message();
  for (const Error::Span& s : e.quoted()) {
    if (s.offset >= text.size()) continue;
    std::fill_n(text.begin() + static_cast<std::ptrdiff_t>(s.offset),
                std::min(s.size, text.size() - s.offset), '\0');
  }
  return text;
}

// The messages of the chain joined as the log shows them, or with `ownOnly`
// the same join of their own words.
std::string chainText(const Error& error, bool ownOnly) {
  std::string shown = ownOnly ? ownWords(error) : error.message();
  for (const Error *outer = &error, *e = error.cause(); e; outer = e, e = e->cause()) {
    // A wrapper that already says what its cause says is not repeated.
    if (e->message().empty() || outer->repeatsCause()) continue;
    shown += ": ";
    shown += ownOnly ? ownWords(*e) : e->message();
  }
  return shown;
}

}  // namespace

std::string_view reasonName(Reason reason) {
  switch (reason) {
    case Reason::net:
      return "net";
    case Reason::disk:
      return "disk";
    case Reason::access:
      return "access";
    case Reason::integrity:
      return "integrity";
    case Reason::server:
      return "server";
    case Reason::crash:
      return "crash";
    case Reason::certificate:
      return "certificate";
    case Reason::generic:
      return "generic";
    case Reason::expired:
      return "expired";
  }
  return {};
}

TextKey titleKey(Reason reason) {
  switch (reason) {
    case Reason::net:
      return TextKey::reasonNet;
    case Reason::disk:
      return TextKey::reasonDisk;
    case Reason::access:
      return TextKey::reasonAccess;
    case Reason::integrity:
      return TextKey::reasonIntegrity;
    case Reason::server:
      return TextKey::reasonServer;
    case Reason::crash:
      return TextKey::reasonCrash;
    case Reason::certificate:
      return TextKey::reasonCertificate;
    case Reason::generic:
      return TextKey::reasonGeneric;
    case Reason::expired:
      return TextKey::reasonExpired;
  }
  return TextKey::reasonGeneric;
}

TextKey hintKey(Reason reason) {
  switch (reason) {
    case Reason::net:
      return TextKey::hintErrorNet;
    case Reason::disk:
      return TextKey::hintErrorDisk;
    case Reason::access:
      return TextKey::hintErrorAccess;
    case Reason::integrity:
      return TextKey::hintErrorIntegrity;
    case Reason::server:
      return TextKey::hintErrorServer;
    case Reason::crash:
      return TextKey::hintErrorCrash;
    case Reason::certificate:
      return TextKey::hintErrorCertificate;
    case Reason::generic:
      return TextKey::hintErrorGeneric;
    case Reason::expired:
      return TextKey::hintErrorExpired;
  }
  return TextKey::hintErrorGeneric;
}

std::string errorText(const Error& error) { return chainText(error, false); }

std::optional<Reason> classifyError(const Error& error) {
  if (!error) return std::nullopt;
  // Not the network's fault, whatever else the chain says: the host answered
  // with a release that is out of date.
  if (error.is(ErrorKind::expired)) return Reason::expired;

  // A wrapper never carries a code of its own, so the chain's code is the
  // one the failing system call reported.
  switch (systemReason(error.systemCode())) {
    case SystemReason::access:
      return Reason::access;
    case SystemReason::disk:
      return Reason::disk;
    case SystemReason::other:
      break;
  }

  // Only the launcher's own words are matched: a URL, a path, a host name
  // or what a server or a library said never decides.
  const std::string text = asciiLower(chainText(error, true));
  for (const ReasonRule& rule : reasonRules) {
    if (text.find(rule.fragment) != std::string::npos) return rule.reason;
  }
  if (error.certificateRefused()) return Reason::certificate;

  // The HTTP client reports a refused or dropped connection, a failed name
  // lookup, TLS trouble and its own time limit as network errors; a request
  // cut short by the run's deadline, by closing the window or by a body that
  // ends early belongs with them.
  if (error.is(ErrorKind::net) || error.is(ErrorKind::deadline) || error.is(ErrorKind::canceled) ||
      error.is(ErrorKind::eof)) {
    return Reason::net;
  }
  return Reason::generic;
}

}  // namespace tarro
