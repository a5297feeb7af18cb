#pragma once
// The publisher's side of the chain of trust: the offline root certifies a
// release key for a while (a delegation), the release key signs releases
// with that delegation beside them, manifests carry an expiry and are
// renewed before it, and the host check reads all of it. The tools judge
// every time strictly: a launcher's hour of grace is for players' clocks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/check_release.h"
#include "base/error.h"
#include "update/release/release.h"
#include "update/release/trust.h"

namespace tarro {

// Fewer days than this left on a manifest or a release key is worth a warning.
inline constexpr int64_t expiryWarningDays = 7;

// The expiry `days` from `now` for --expires-in; none for 0 (the option not
// given). "--expires-in takes 1 to 3660 days".
Result<std::optional<std::string>> expiryInDays(int64_t days, TimePoint now);

struct CertifyKey {
  // The release key's public half: 64 hex digits, or a key file of which
  // only "publicKey" is read, so its private half never has to be here.
  std::string releaseKey;
  std::string rootKeyFile;
  int64_t sequence = 0;
  int64_t expiresInDays = 0;
  std::string output;
};

// Writes the delegation, signed by the root ("missing output", "invalid
// release public key", "--sequence must be at least 1").
Error certifyKey(const CertifyKey& request, TimePoint now);

// --sign with --delegation: signs the file's bytes with the release key
// in `keyFile` and embeds the delegation. Refuses a key the delegation does
// not name ("release key does not match the delegation") and a delegation
// whose time is over ("release key expired").
Error signDelegated(const std::string& release, const std::string& keyFile,
                    const std::string& delegationFile, const std::string& output, TimePoint now);

struct RenewRelease {
  std::string envelope;  // the signed release as published
  std::string keyFile;
  std::string delegationFile;  // empty: keyFile is the root
  int64_t expiresInDays = 0;
  std::string output;
};

// The same release as the next generation with a new expiry, signed again:
// what a schedule runs so that players' manifests never run out.
Error renewRelease(const RenewRelease& request, TimePoint now);

// What the host check says of a release's times and keys: an expired
// manifest or release key breaks it, one with under a week left is a
// warning, and so is a delegated release naming a launcher too old to read
// delegations. `envelope` has verified already.
std::vector<Finding> trustFindings(std::string_view envelope, const Release& release,
                                   const std::string& manifestName, TimePoint now);

}  // namespace tarro
