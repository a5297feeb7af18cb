#pragma once
// The chain of trust above a release: the root key built into the launcher
// (kept offline by the publisher), the release keys it certifies for a
// while, and the times after which a manifest or a release key is no longer
// believed. Every launcher and the publisher's tools read these the same way.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "update/release/release.h"

namespace tarro {

using TimePoint = std::chrono::system_clock::time_point;

// How far past its expiry a launcher still takes a manifest or a release
// key: a player's clock may be off by this much. The publisher's tools
// allow nothing.
inline constexpr std::chrono::minutes expiryTolerance{60};

// Whether `text` is a release key as a delegation names it: 64 lower-case
// hex digits.
bool releaseKeyText(std::string_view text);

// The moment of exactly YYYY-MM-DDThh:mm:ssZ (UTC, no offset, no fraction,
// a real day of the calendar); none for any other text.
std::optional<TimePoint> parseExpiry(std::string_view text);
// `t` in that form, to the second (rounded down).
std::string formatExpiry(TimePoint t);

// Whether `expires` lies more than `tolerance` before `now`. Only for a
// text parseExpiry takes.
bool expiredAt(std::string_view expires, TimePoint now,
               std::chrono::minutes tolerance = expiryTolerance);

// The delegation once the root's signature over its payload verifies and
// its document passes the reading rules and its own: "invalid release key
// signature", "invalid release key delegation", or a decoder's error.
// `badSignature`, when given, is set when it is the root's signature that
// does not verify.
Result<Delegation> readDelegation(const SignedDelegation& signedDelegation,
                                  std::string_view rootKey, bool* badSignature = nullptr);

// The delegation document of a signed delegation, read by the same rules
// without the root's signature (the publisher's tools, which hold no root).
Result<Delegation> delegationDocument(const SignedDelegation& signedDelegation);

// The first launcher version that reads delegations: older ones check a
// delegated release's signature against the root and refuse it.
inline constexpr std::string_view firstDelegationLauncher = "1.1.0";

// Whether a dotted version ("1.0.10") is below another, number by number;
// a part that is not a number counts as 0.
bool versionBelow(std::string_view version, std::string_view than);

}  // namespace tarro
