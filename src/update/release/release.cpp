#include "update/release/release.h"

#include <algorithm>
#include <cstdlib>

#include "base/codec.h"
#include "base/unicode_case.h"
#include "base/wide.h"
#include "platform/fs.h"
#include "update/release/crypto.h"
#include "update/release/trust.h"
#include "update/release/url.h"

namespace tarro {

namespace {

constexpr int64_t maxAssetSize = int64_t{1} << 31;
constexpr int64_t maxTotalAssetSize = int64_t{1} << 32;
constexpr size_t maxPathBytes = 200;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows opens a device instead of a file for these names, whatever the
// extension. It also ignores spaces before the extension ("nul .txt") and
// takes the superscript digits as port numbers ("COM¹"), so both count here.
bool reservedDeviceName(std::string_view segment) {
  std::string_view stem = segment.substr(0, segment.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string name;
  for (char c : stem) name += upper(c);
  if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL") return true;
  if (!name.starts_with("COM") && !name.starts_with("LPT")) return false;
  std::string_view digit = std::string_view(name).substr(3);
  if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
  // U+00B9, U+00B2, U+00B3 in UTF-8.
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

bool validNewsList(const std::vector<NewsItem>& items) {
  if (items.size() > 5) return false;
  for (const NewsItem& item : items) {
    if (item.Title.empty() || codePointCount(item.Title) > 120) return false;
    if (codePointCount(item.Text) > 240) return false;
  }
  return true;
}

}  // namespace

bool safePath(std::string_view path) {
  if (path.empty() || path.size() > maxPathBytes || path.front() == '/') return false;
  // Besides the separators and escapes: what Windows refuses in any file
  // name, and the control characters (DEL too: Windows would take it, but no
  // game file needs one and it hides in every listing and log), so a release
  // that names one is refused here rather than failing every install.
  if (path.find_first_of("\\:%<>\"|?*") != std::string_view::npos) return false;
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  size_t start = 0;
  while (true) {
    size_t end = path.find('/', start);
    std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (segment.back() == ' ' || segment.back() == '.') return false;
    if (reservedDeviceName(segment)) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// Windows gives a file whose name is not a valid 8.3 name (a base over 8
// characters, an extension over 3, a space, a second dot) a short name too,
// and a lookup of that short name finds the file: a release file literally
// named like it then fails to be placed ("already exists") or lands on the
// other file. Which short name a file gets depends on what the folder holds
// already and on the order files arrive (LONGFI~1.DAT, then ~2; past four of
// them a hash, AB12CD~1.DAT; Wine makes names like LONG~0L0.DAT), and the
// folder also holds files no release lists (the launcher's release.json is
// RELEAS~1.JSO; whatever the game writes), so no rule that compares a
// release's own names can tell which aliases will exist. Every generated
// short name has a "~" in a base of at most 8 characters, so any component
// of that shape is refused: a publisher renames a rare file, and no install
// depends on the folder's history.
bool shortNameShape(std::string_view component) {
  const size_t dot = component.find('.');
  std::string_view base = component.substr(0, dot);
  std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : component.substr(dot + 1);
  // A second dot makes a name no short name can be.
  if (extension.find('.') != std::string_view::npos) return false;
  return !base.empty() && base.find('~') != std::string_view::npos && codePointCount(base) <= 8 &&
         codePointCount(extension) <= 3;
}

PathClash ReleasePaths::add(std::string_view path) {
  clashedWith_.clear();
  const std::string key = lowerCase(path);
  if (key == buildManifestName) return PathClash::reserved;
  if (auto it = files_.find(key); it != files_.end()) {
    clashedWith_ = it->second;
    return PathClash::sameFile;
  }
  if (key.starts_with(std::string(buildManifestName) + "/")) return PathClash::reserved;
  // Windows makes the first of the two, and the other finds a file where
  // it needs a folder or a folder where it needs a file.
  if (auto it = folders_.find(key); it != folders_.end()) {
    clashedWith_ = it->second;
    return PathClash::fileAndFolder;
  }
  for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
    if (auto it = files_.find(std::string_view(key).substr(0, slash)); it != files_.end()) {
      clashedWith_ = it->second;
      return PathClash::fileAndFolder;
    }
  }
  for (size_t start = 0;;) {
    const size_t end = path.find('/', start);
    if (shortNameShape(path.substr(start, end - start))) return PathClash::shortName;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  files_.emplace(key, path);
  for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
    folders_.emplace(key.substr(0, slash), path);
  }
  return PathClash::none;
}

bool ReleasePaths::holds(std::string_view path) const { return files_.contains(lowerCase(path)); }

// Credentials would be sent and logged; a query or fragment would not
// survive the resolution of a file's URL; without the final "/" files/...
// would resolve beside the path's last segment rather than below it.
bool validFileHost(std::string_view text, bool insecureAllowed) {
  auto url = parseURL(text);
  if (!url || !url->hasAuthority || url->host.empty() ||
      url->authority.find('@') != std::string::npos || url->hasQuery || url->hasFragment) {
    return false;
  }
  if (url->scheme != "https" && !(url->scheme == "http" && insecureAllowed)) return false;
  return url->path.ends_with('/');
}

std::vector<NewsItem>& ReleaseNews::operator[](std::string_view code) {
  const std::optional<size_t> i = languageIndex(code);
  if (!i || *i >= lists.size()) std::abort();
  return lists[*i];
}

const std::vector<NewsItem>& ReleaseNews::operator[](std::string_view code) const {
  return const_cast<ReleaseNews&>(*this)[code];
}

bool ReleaseNews::valid() const {
  if ((*this)[sourceLanguage().code].empty()) return false;
  return std::ranges::all_of(lists, [](const auto& list) { return validNewsList(list); });
}

namespace {

// The envelope's payload once its signature verifies: against the root
// `key`, or, when the envelope carries a delegation the root signed,
// against the release key it names. `badSignature` tells a signature that
// does not verify (the envelope's or the delegation's) from every other
// failure.
struct SignedPayload {
  std::string bytes;
  std::optional<Delegation> delegation;
};

Result<SignedPayload> signedPayload(std::string_view data, const std::string& key,
                                    bool* badSignature = nullptr) {
  if (data.size() > maxManifestBytes) return fail("oversized manifest");
  auto envelope = json::decode<Envelope>(data);
  if (!envelope) return fail(envelope.error());
  auto payload = base64Decode(envelope->Payload);
  if (!payload) return fail(payload.error());
  auto signature = base64Decode(envelope->Signature);
  if (!signature) return fail(signature.error());
  SignedPayload out{std::move(*payload), std::nullopt};
  std::string signer = key;
  if (envelope->Delegation) {
    auto delegation = readDelegation(*envelope->Delegation, key, badSignature);
    if (!delegation) return fail(delegation.error());
    auto delegated = hexDecode(delegation->Key);  // 64 hex digits: readDelegation checked
    if (!delegated) return fail(delegated.error());
    signer = std::move(*delegated);
    out.delegation = std::move(*delegation);
  }
  if (signer.size() != 32 || signature->size() != 64 ||
      !ed25519Verify(signer, out.bytes, *signature)) {
    if (badSignature) *badSignature = true;
    return fail("invalid release signature");
  }
  return out;
}

// The rules of the document itself, once its signature holds.
Result<Release> checkedPayload(const ReleaseSource& source, std::string_view payload) {
  auto release = json::decode<Release>(payload);
  if (!release) return fail(release.error());
  Release& r = *release;
  // Broken news never blocks a release; it is only not shown.
  if (r.News && !r.News->valid()) r.News.reset();

  if (Error e = source.checkRelease(r)) return fail(std::move(e));
  return release;
}

}  // namespace

bool ReleaseSource::badSignature(std::string_view data) const {
  bool bad = false;
  (void)signedPayload(data, Key, &bad);
  return bad;
}

Result<Release> ReleaseSource::verify(std::string_view data) const {
  auto payload = signedPayload(data, Key);
  if (!payload) return fail(payload.error());
  return checkedPayload(*this, payload->bytes);
}

Result<TrustedRelease> ReleaseSource::verifyCurrent(std::string_view data,
                                                    int64_t highestSequence) const {
  auto payload = signedPayload(data, Key);
  if (!payload) return fail(payload.error());
  const TimePoint now = Clock ? Clock() : std::chrono::system_clock::now();
  // In the order of the chain: the release key's time and place in line
  // before anything it signed.
  if (const auto& d = payload->delegation) {
    if (expiredAt(d->Expires, now)) return fail(Error("release key expired", ErrorKind::expired));
    if (d->Sequence < highestSequence) return fail("release key revoked");
  }
  auto release = checkedPayload(*this, payload->bytes);
  if (!release) return fail(release.error());
  if (release->Expires && expiredAt(*release->Expires, now)) {
    return fail(Error("release manifest expired", ErrorKind::expired));
  }
  return TrustedRelease{std::move(*release), std::move(payload->delegation)};
}

Error ReleaseSource::checkRelease(const Release& r) const {
  if (r.Schema != 1 || r.Generation <= 0 || r.Game.Version.empty() || r.LauncherVersion.empty() ||
      r.Game.Entry != "TarroMerund.exe" || r.Game.Files.size() < 2 || r.Game.Files.size() > 64) {
    return Error("invalid release");
  }

  int64_t total = 0;
  auto checkAsset = [&](const Asset& a) -> Error {
    if (!safePath(a.Path) || !isDigest(a.SHA256) || a.Size < 1 || a.Size > maxAssetSize) {
      return Error("invalid asset");
    }
    if (a.ChunkIndex && (!isDigest(a.ChunkIndex->SHA256) || a.ChunkIndex->Size < 1 ||
                         a.ChunkIndex->Size > maxChunkIndexBytes)) {
      return Error("invalid asset");
    }
    if (auto url = assetURL(a); !url) return url.error();
    total += a.Size;
    return {};
  };
  for (const Asset& a : r.Game.Files) {
    if (Error e = checkAsset(a)) return e;
  }
  if (Error e = checkAsset(r.Launcher)) return e;

  // Paths that would be one name on Windows fail every install there.
  ReleasePaths paths;
  for (const Asset& a : r.Game.Files) {
    if (paths.add(a.Path) != PathClash::none) return Error("duplicate or reserved asset");
  }
  if (!paths.holds("TarroMerund.exe") || !paths.holds("TarroMerund.pck") ||
      total > maxTotalAssetSize) {
    return Error("incomplete game");
  }
  if (r.Expires && !parseExpiry(*r.Expires)) return Error("invalid release");
  // A share outside 0..100, or one below 100 without the key that draws
  // it, could not be decided the same way by every launcher.
  if (r.Rollout && (*r.Rollout < 0 || *r.Rollout > 100)) return Error("invalid release rollout");
  if (!r.RolloutKey.empty() && !isRolloutKey(r.RolloutKey)) return Error("invalid release rollout");
  if (r.rolloutPercent() < 100 && r.RolloutKey.empty()) return Error("invalid release rollout");
  if (!r.Channel.empty() && !validChannelName(r.Channel))
    return Error("invalid release channel name");
  if (r.FileHosts.size() > maxFileHosts) return Error("invalid release file host");
  for (const std::string& host : r.FileHosts) {
    if (!validFileHost(host, insecureHTTPAllowed)) return Error("invalid release file host");
  }
  return {};
}

std::vector<std::string> ReleaseSource::manifestURLs() const {
  std::vector<std::string> urls{URL};
  urls.insert(urls.end(), MoreURLs.begin(), MoreURLs.end());
  return urls;
}

std::vector<std::string> ReleaseSource::fileBases(const Release& r) const {
  std::vector<std::string> bases = manifestURLs();
  for (const std::string& base : r.FileHosts) {
    if (std::find(bases.begin(), bases.end(), base) == bases.end()) bases.push_back(base);
  }
  return bases;
}

std::string placeIn(const std::string& dir, std::string_view releasePath) {
  std::string path(releasePath);
  for (char& c : path) {
    if (c == '/') c = pathSeparator;
  }
  return joinPath(dir, path);
}

std::string publishedAssetURL(std::string_view sha256, std::string_view path) {
  return "files/" + std::string(sha256) + "/" + std::string(path.substr(path.rfind('/') + 1));
}

std::string chunkIndexURL(const Asset& asset) {
  if (!asset.ChunkIndex) return {};
  return "files/" + asset.SHA256 + "/" + asset.ChunkIndex->SHA256 + ".chunks";
}

std::string Release::channelName() const {
  return Channel.empty() ? std::string(stableChannel) : Channel;
}

bool isRolloutKey(std::string_view key) {
  return key.size() == 32 && std::all_of(key.begin(), key.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool validChannelName(std::string_view name) {
  return !name.empty() && name.size() <= 32 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
  });
}

Result<ReleaseSource> releaseSource(const BuildSettings& settings, std::string_view chosen) {
  auto key = hexDecode(settings.trustKeyHex);
  if (!key || key->size() != 32) return fail("launcher trust key missing");
  auto channel = [&](const std::string& text) {
    auto url = parseURL(text);
    if (!url || url->scheme.empty() || !url->hasAuthority || url->host.empty() ||
        url->authority.find('@') != std::string::npos || url->hasQuery || url->hasFragment) {
      return false;
    }
    return url->scheme == "https" || settings.insecureAllowed();
  };
  if (!channel(settings.releaseURL)) return fail("invalid release channel");
  for (const std::string& more : settings.moreReleaseURLs) {
    if (!channel(more)) return fail("invalid release channel");
  }
  for (const BuildChannel& other : settings.otherChannels) {
    if (!validChannelName(other.name) || !channel(other.url))
      return fail("invalid release channel");
  }
  ReleaseSource source;
  source.Channel = settings.ownChannel();
  source.URL = settings.releaseURL;
  source.MoreURLs = settings.moreReleaseURLs;
  // Another channel has one manifest URL of its own; the copies are the
  // build's own channel's.
  if (const BuildChannel* other = settings.otherChannel(chosen)) {
    source.Channel = other->name;
    source.URL = other->url;
    source.MoreURLs.clear();
  }
  source.Key = *key;
  source.insecureHTTPAllowed = settings.insecureAllowed();
  return source;
}

Result<std::string> ReleaseSource::assetURL(const Asset& asset) const {
  auto base = parseURL(URL);
  if (!base) return fail(base.error());
  auto ref = parseURL(asset.URL);
  if (!ref) return fail(ref.error());

  // Every download lies in a folder named after its own digest, below the
  // manifest's folder and nowhere else.
  if (!ref->scheme.empty() || ref->hasAuthority || ref->hasQuery || ref->hasFragment ||
      !safePath(asset.URL) || !isDigest(asset.SHA256) ||
      !asset.URL.starts_with("files/" + asset.SHA256 + "/")) {
    return fail("invalid asset URL");
  }
  if (base->scheme != "https" && !(base->scheme == "http" && insecureHTTPAllowed)) {
    return fail("HTTPS required");
  }
  return resolveURL(*base, *ref).text();
}

}  // namespace tarro
