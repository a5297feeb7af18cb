/*
 * Signs releases with a root key or with a release key that the root has delegated to, and warns
 * when either the manifest or the delegation runs out. certifyKey has the root sign a delegation
 * for a release key; signDelegated and renewRelease both end in signDocument, which embeds that
 * delegation beside the signature. Outputs are written as the last step, so a refused request
 * leaves none. The caller passes `now` in, and one call judges every expiry against that same
 * moment.
 */
#include "app/trust_tools.h"

#include <map>

#include "app/signing.h"
#include "base/codec.h"
#include "platform/fs.h"
#include "update/install/store.h"
#include "update/release/crypto.h"
#include "update/release/json.h"

namespace tarro {

namespace {

// A little over ten years; expiryInDays checks it before multiplying, which also keeps the hours
// from overflowing.
constexpr int64_t maxExpiryDays = 3660;

// 64 hex digits as given, or the "publicKey" of a key file.
Result<std::string> releasePublicKey(const std::string& given) {
  if (releaseKeyText(given)) return given;
  auto bytes = readFile(given);
  if (!bytes) {
    // 64 characters that are not lower-case hex are a typo, not a file name.
    if (given.size() == 64) return fail("invalid release public key");
    return fail(bytes.error());
  }
  auto members = json::decode<std::map<std::string, std::string>>(*bytes);
  if (!members) return fail(members.error());
  // A key file without this member yields an empty text here, which then fails the key check
  // below. The private half, if present, is decoded but not used.
  const std::string& key = (*members)["publicKey"];
  if (!releaseKeyText(key)) return fail("invalid release public key");
  return key;
}

Result<SignedDelegation> readDelegationFile(const std::string& path) {
  auto bytes = readFile(path);
  if (!bytes) return fail(bytes.error());
  return json::decode<SignedDelegation>(*bytes);
}

// The bytes signed with `keyFile`, and the delegation embedded when one is
// given: the one place --sign, --sign --delegation and --renew-release sign.
Error signDocument(const std::string& document, const std::string& keyFile,
                   const std::string& delegationFile, const std::string& output, TimePoint now) {
  auto seed = readSigningSeed(keyFile);
  if (!seed) return seed.error();
  Envelope envelope;
  if (!delegationFile.empty()) {
    auto signedDelegation = readDelegationFile(delegationFile);
    if (!signedDelegation) return signedDelegation.error();
    auto delegation = delegationDocument(*signedDelegation);
    if (!delegation) return delegation.error();
    auto publicKey = ed25519PublicKey(*seed);
    if (!publicKey) return publicKey.error();
    // The delegation vouches for one key only. Signing with another would give an envelope whose
    // signature doesn't match the key its delegation names, so the mismatch is caught before
    // anything is written.
    if (hexEncode(*publicKey) != delegation->Key) {
      return Error("release key does not match the delegation");
    }
    // Has its own ErrorKind, so callers can tell an expired key from the other refusals.
    if (expiredAt(delegation->Expires, now, std::chrono::minutes(0))) {
      return Error("release key expired", ErrorKind::expired);
    }
    envelope.Delegation = std::move(*signedDelegation);
  }
  auto signature = ed25519Sign(*seed, document);
  if (!signature) return signature.error();
  // The signature covers the document's raw bytes, not this base64 text, so a verifier has to
  // decode the payload first.
  envelope.Payload = base64Encode(document);
  envelope.Signature = base64Encode(*signature);
  // The envelope is what a web server serves: readable by its account.
  return atomicJSON(output, envelope, NewFileAccess::published);
}

// "3 days", "5 hours", "20 minutes": how long is left, for a warning.
std::string timeLeft(std::chrono::seconds left) {
  // Each unit starts at two, so "1 days" and "1 hours" never appear: 47 hours reads "47 hours" and
  // 48 reads "2 days". Division rounds down, so 71 hours is also "2 days" and the warning never
  // promises more time than is left.
  const int64_t s = left.count();
  if (s >= 2 * 86400) return std::to_string(s / 86400) + " days";
  if (s >= 2 * 3600) return std::to_string(s / 3600) + " hours";
  return std::to_string(s / 60) + " minutes";
}

// An expiry as the host check judges it: breaks once passed, a warning
// within the week.
void judgeExpiry(std::vector<Finding>& findings, const std::string& file, std::string_view what,
                 std::string_view expires, TimePoint now, const std::string& fix) {
  const std::optional<TimePoint> at = parseExpiry(expires);
  if (!at) return;  // verify refused such a release already
  // The cast drops fractions, so with half a second left the count is 0 and the expiry is reported
  // as passed.
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(*at - now);
  if (left.count() <= 0) {
    findings.push_back({Severity::breaks,
                        std::string(what) + " expired at " + std::string(expires),
                        {file},
                        "",
                        "launchers refuse it from an hour later and keep the build they have",
                        fix});
  } else if (left < std::chrono::hours(24 * expiryWarningDays)) {
    findings.push_back(
        {Severity::warning,
         std::string(what) + " expires in " + timeLeft(left) + " (" + std::string(expires) + ")",
         {file},
         "",
         "launchers take it until then",
         fix + " before then"});
  }
}

}  // namespace

Result<std::optional<std::string>> expiryInDays(int64_t days, TimePoint now) {
  // Zero means no expiry was asked for, which is not an error here; certifyKey and renewRelease
  // turn the empty optional into "missing --expires-in". Negative counts and 3661 fail instead.
  if (days == 0) return std::optional<std::string>();
  if (days < 1 || days > maxExpiryDays) {
    return fail("--expires-in takes 1 to " + std::to_string(maxExpiryDays) + " days");
  }
  return std::optional<std::string>(formatExpiry(now + std::chrono::hours(24 * days)));
}

Error certifyKey(const CertifyKey& request, TimePoint now) {
  if (request.output.empty()) return Error("missing output");
  auto key = releasePublicKey(request.releaseKey);
  if (!key) return key.error();
  if (request.sequence < 1) return Error("--sequence must be at least 1");
  auto expires = expiryInDays(request.expiresInDays, now);
  if (!expires) return expires.error();
  if (!*expires) return Error("missing --expires-in");
  // Read only after the other inputs have passed, so a mistyped request fails without the root key
  // being opened.
  auto root = readSigningSeed(request.rootKeyFile);
  if (!root) return root.error();
  // The encoded text is kept and both signed and stored, so the signature is checked against these
  // exact bytes and not against a fresh encoding.
  const std::string document = json::encodeCompact(Delegation{*key, request.sequence, **expires});
  auto signature = ed25519Sign(*root, document);
  if (!signature) return signature.error();
  return atomicJSON(request.output,
                    SignedDelegation{base64Encode(document), base64Encode(*signature)});
}

Error signDelegated(const std::string& release, const std::string& keyFile,
                    const std::string& delegationFile, const std::string& output, TimePoint now) {
  if (output.empty()) return Error("missing output");
  auto document = readFile(release);
  if (!document) return document.error();
  // The release is signed byte for byte as read, without being parsed. An empty `delegationFile`
  // gives an envelope with no delegation.
  return signDocument(*document, keyFile, delegationFile, output, now);
}

Error renewRelease(const RenewRelease& request, TimePoint now) {
  if (request.output.empty()) return Error("missing output");
  auto expires = expiryInDays(request.expiresInDays, now);
  if (!expires) return expires.error();
  if (!*expires) return Error("missing --expires-in");
  auto bytes = readFile(request.envelope);
  if (!bytes) return bytes.error();
  auto envelope = json::decode<Envelope>(*bytes);
  if (!envelope) return envelope.error();
  auto payload = base64Decode(envelope->Payload);
  if (!payload) return payload.error();
  auto release = json::decode<Release>(*payload);
  if (!release) return release.error();
  // A renewal counts as a newer release: generation 41 goes out as 42. Only this and the expiry
  // are changed.
  release->Generation += 1;
  release->Expires = **expires;
  // The rules a launcher applies, with the manifest on some HTTPS host: a
  // renewal never publishes what players would refuse.
  ReleaseSource rules;
  rules.URL = "https://publisher.invalid/launcher/stable.json";
  if (Error e = rules.checkRelease(*release)) {
    return Error("a launcher would refuse this release: " + e.message());
  }
  // The document is encoded anew, so the old signature can't be reused. The old envelope's
  // delegation isn't carried over either: signDocument starts from an empty one, and a delegated
  // release needs its delegation file named again.
  return signDocument(json::encodeIndented(*release), request.keyFile, request.delegationFile,
                      request.output, now);
}

// Gives at most three findings: the manifest's expiry, the release key's expiry and a launcher
// version too old for delegation. An envelope or delegation that can't be decoded ends the check
// quietly with what was found so far.
std::vector<Finding> trustFindings(std::string_view data, const Release& release,
                                   const std::string& manifestName, TimePoint now) {
  std::vector<Finding> findings;
  if (release.Expires) {
    judgeExpiry(findings, manifestName, "the manifest", *release.Expires, now,
                "renew it with --renew-release and upload it");
  }
  auto envelope = json::decode<Envelope>(data);
  if (!envelope || !envelope->Delegation) return findings;
  auto delegation = delegationDocument(*envelope->Delegation);
  if (!delegation) return findings;
  judgeExpiry(findings, manifestName,
              "the release key (sequence " + std::to_string(delegation->Sequence) + ")",
              delegation->Expires, now,
              "certify a release key with --certify-key and sign the release again");
  // Independent of the expiries above; a release naming exactly the first launcher that knows
  // delegations gets no warning.
  if (versionBelow(release.LauncherVersion, firstDelegationLauncher)) {
    findings.push_back(
        {Severity::warning,
         "a delegated release names launcher " + release.LauncherVersion,
         {manifestName},
         "",
         "launchers before " + std::string(firstDelegationLauncher) +
             " refuse every delegated release, this one too",
         "ship a root-signed release of launcher " + std::string(firstDelegationLauncher) +
             " or later first, and delegate once players have it"});
  }
  return findings;
}

}  // namespace tarro
