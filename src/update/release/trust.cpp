/*
 * Decides whether delegations, expiry times and version numbers are acceptable. Both delegation
 * readers decode the payload and pass it to the same document rules, but only readDelegation
 * checks the root's signature beforehand. Expiry stays text inside the document and is parsed
 * again for each comparison; nothing is kept between calls.
 */
#include "update/release/trust.h"

#include <cstdio>

#include "base/calendar.h"
#include "base/codec.h"
#include "update/release/crypto.h"
#include "update/release/json.h"

namespace tarro {

namespace {

// The month must be 1 to 12, since it indexes the table; parseExpiry tests it before calling.
int64_t daysInMonth(int64_t y, int64_t m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : days[m - 1];
}

Result<Delegation> checkedDocument(std::string_view payload) {
  auto delegation = json::decode<Delegation>(payload);
  if (!delegation) return fail(delegation.error());
  if (!releaseKeyText(delegation->Key) || delegation->Sequence < 1 ||
      !parseExpiry(delegation->Expires)) {
    return fail("invalid release key delegation");
  }
  return delegation;
}

}  // namespace

bool releaseKeyText(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::optional<TimePoint> parseExpiry(std::string_view t) {
  // 2027-06-30T00:00:00Z
  if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' ||
      t[16] != ':' || t[19] != 'Z') {
    return std::nullopt;
  }
  auto number = [&](size_t at, size_t n, int64_t& out) {
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      out = out * 10 + (t[i] - '0');
    }
    return true;
  };
  int64_t y, mo, d, h, mi, s;
  if (!number(0, 4, y) || !number(5, 2, mo) || !number(8, 2, d) || !number(11, 2, h) ||
      !number(14, 2, mi) || !number(17, 2, s)) {
    return std::nullopt;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 || s > 59) {
    return std::nullopt;
  }
  const int64_t seconds = ((daysFromCivil(y, mo, d) * 24 + h) * 60 + mi) * 60 + s;
  return TimePoint(std::chrono::seconds(seconds));
}

std::string formatExpiry(TimePoint t) {
  const int64_t seconds = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
  int64_t days = seconds / 86400, rest = seconds % 86400;
  // Division truncates toward zero, so a time before 1970 can leave a negative rest: -1 second
  // gives day 0 and rest -1, which becomes day -1 and rest 86399, or 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int64_t y, m, d;
  civilFromDays(days, y, m, d);
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
                static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60));
  return text;
}

bool expiredAt(std::string_view expires, TimePoint now, std::chrono::minutes tolerance) {
  const std::optional<TimePoint> at = parseExpiry(expires);
  // Text that does not parse counts as expired. The comparison is strict: with a tolerance of 60
  // minutes, exactly 60 minutes past the expiry is still accepted.
  return !at || now - *at > tolerance;
}

Result<Delegation> delegationDocument(const SignedDelegation& signedDelegation) {
  auto payload = base64Decode(signedDelegation.Payload);
  if (!payload) return fail(payload.error());
  return checkedDocument(*payload);
}

Result<Delegation> readDelegation(const SignedDelegation& signedDelegation,
                                  std::string_view rootKey, bool* badSignature) {
  auto payload = base64Decode(signedDelegation.Payload);
  if (!payload) return fail(payload.error());
  auto signature = base64Decode(signedDelegation.Signature);
  if (!signature) return fail(signature.error());
  // The signature first: nothing of a document the root did not sign is read.
  if (rootKey.size() != 32 || signature->size() != 64 ||
      !ed25519Verify(rootKey, *payload, *signature)) {
    // This also covers a key or signature of the wrong length. A payload or signature that fails
    // to decode returned earlier and leaves the flag untouched.
    if (badSignature) *badSignature = true;
    return fail("invalid release key signature");
  }
  return checkedDocument(*payload);
}

bool versionBelow(std::string_view version, std::string_view than) {
  auto next = [](std::string_view& text) {
    int64_t n = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] != '.'; ++i) {
      // Characters other than digits are skipped without ending the part. Once n reaches 2^40
      // further digits are dropped, which keeps a very long number from overflowing.
      if (text[i] >= '0' && text[i] <= '9' && n < (int64_t{1} << 40)) n = n * 10 + (text[i] - '0');
    }
    text.remove_prefix(i < text.size() ? i + 1 : i);
    return n;
  };
  // A text that has run out yields 0 for each further part, so 1.1 equals 1.1.0. For 1.0.10
  // against 1.1.0 the second part decides: 0 is below 1, and the 10 is never read.
  while (!version.empty() || !than.empty()) {
    const int64_t a = next(version), b = next(than);
    if (a != b) return a < b;
  }
  return false;
}

}  // namespace tarro
