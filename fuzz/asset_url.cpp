// The asset-URL rule with a fuzzed asset URL, digest and manifest URL. An
// accepted download address keeps the manifest's scheme and host, lies in
// the folder named after the asset's digest beside the manifest, and is
// wire text that reads back as itself.
#include "fuzz_support.h"
#include "update/release/url.h"

using namespace tarro;

namespace {

bool hasDotSegment(std::string_view path) {
  size_t start = 0;
  for (;;) {
    size_t end = path.find('/', start);
    std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace

// Parts, split at NUL: asset url, sha256, manifest URL (default: the https
// one), and anything at all after that to allow plain HTTP.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzz::splitAtNul(fuzz::text(data, size));
  parts.resize(std::max<size_t>(parts.size(), 2));
  ReleaseSource source;
  source.URL = parts.size() > 2 ? parts[2] : fuzz::manifestURL;
  source.insecureHTTPAllowed = parts.size() > 3;
  Asset asset;
  asset.URL = parts[0];
  asset.SHA256 = parts[1];
  asset.Path = "TarroMerund.exe";
  asset.Size = 1;

  auto url = source.assetURL(asset);
  if (!url) return 0;
  fuzz::require(isDigest(asset.SHA256), "only a digest names a download folder");
  fuzz::require(safePath(asset.URL), "the asset URL passes the path rule");

  // Compared in wire form: the download URL has its escapes applied.
  auto parsedBase = parseURL(source.URL);
  fuzz::require(parsedBase.has_value(), "manifest URL parses");
  if (!parsedBase) return 0;
  auto base = parseURL(parsedBase->text());
  auto resolved = parseURL(*url);
  fuzz::require(base && resolved, "manifest and download URLs parse");
  if (!base || !resolved) return 0;
  fuzz::require(
      resolved->scheme == "https" || (resolved->scheme == "http" && source.insecureHTTPAllowed),
      "HTTPS unless plain HTTP is allowed");
  fuzz::require(resolved->scheme == base->scheme && resolved->hasAuthority == base->hasAuthority &&
                    resolved->host == base->host && resolved->port == base->port,
                "the download comes from the manifest's server");
  fuzz::require(!resolved->hasQuery && !resolved->hasFragment, "no query or fragment");
  // Without a server the wire text keeps a path that starts with "//" from
  // reading as one by writing it as "/.//"; that dot is the only one allowed.
  fuzz::require(
      !hasDotSegment(resolved->hasAuthority
                         ? resolved->path
                         : resolved->path.substr(resolved->path.starts_with("/.//") ? 2 : 0)),
      "no dot segments left");
  std::string folder = "/files/" + asset.SHA256 + "/";
  // A base without a path ("https:") resolves to a path without its slash.
  fuzz::require(("/" + resolved->path).find(folder) != std::string::npos,
                "the download lies in its digest's folder");
  if (!hasDotSegment(base->path) && base->path.starts_with('/')) {
    std::string dir = base->path.substr(0, base->path.rfind('/'));
    fuzz::require(resolved->path.starts_with(dir + folder), "beside the manifest");
  }
  fuzz::require(resolved->text() == *url, "wire text reads back as itself");
  return 0;
}
