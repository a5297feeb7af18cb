#include "ui/reason.h"

#include <array>

#include "base/system_error.h"
#include "base/text.h"

namespace tarro {

namespace {

struct ReasonRule {
  std::string_view reason;
  std::string_view fragment;  // lower case
};

// First match wins, so the order matters: a crash message that mentions a
// checksum is still a crash.
constexpr std::array<ReasonRule, 12> reasonRules{{
    {"crash", "game stopped unexpectedly"},
    {"crash", "previously failed to launch"},
    {"integrity", "checksum"},
    {"integrity", "signature"},
    {"integrity", "verification failed"},
    {"integrity", "invalid release"},
    {"integrity", "invalid asset"},
    {"integrity", "incomplete game"},
    {"server", "manifest http"},
    {"server", "response mismatch"},
    {"server", "oversized"},
    // Both HTTP backends name the certificate when TLS refuses one. A
    // network that intercepts TLS looks like this, and is not "no
    // connection": the player must learn that the server's identity failed.
    {"certificate", "certificate"},
}};

}  // namespace

std::string errorText(const Error& error) {
  std::string text = error.message();
  for (const Error* e = error.cause(); e; e = e->cause()) {
    // A wrapper that already quotes its cause is not repeated.
    if (e->message().empty() || text.ends_with(e->message())) continue;
    text += ": ";
    text += e->message();
  }
  return text;
}

std::string_view classifyError(const Error& error) {
  if (!error) return "";

  // A wrapper never carries a code of its own, so the chain's code is the
  // one the failing system call reported.
  switch (systemReason(error.systemCode())) {
    case SystemReason::access:
      return "access";
    case SystemReason::disk:
      return "disk";
    case SystemReason::other:
      break;
  }

  const std::string text = asciiLower(errorText(error));
  for (const ReasonRule& rule : reasonRules) {
    if (text.find(rule.fragment) != std::string::npos) return rule.reason;
  }

  // The HTTP client reports a refused or dropped connection, a failed name
  // lookup, TLS trouble and its own time limit as network errors; a request
  // cut short by the run's deadline, by closing the window or by a body that
  // ends early belongs with them.
  if (error.is(ErrorKind::net) || error.is(ErrorKind::deadline) || error.is(ErrorKind::canceled) ||
      error.is(ErrorKind::eof)) {
    return "net";
  }
  return "generic";
}

}  // namespace tarro
