#include "app/check_release.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>

#include "app/trust_tools.h"
#include "base/codec.h"
#include "base/text.h"
#include "platform/standard_streams.h"
#include "update/release/crypto.h"
#include "update/release/release.h"
#include "update/release/url.h"
#include "update/transfer/chunk_index.h"
#include "update/updater.h"

namespace tarro {

namespace {

// Long enough to see a range answered, short enough to cost nothing.
constexpr int64_t probeBytes = 64 * 1024;
// The hosting guide's two caching rules: the manifest a minute at most,
// files at least a day (the guide says a year) and immutable.
constexpr int64_t manifestMaxAge = 60;
constexpr int64_t filesMinAge = 24 * 3600;

const char* const manifestCaching = "serve it with Cache-Control: no-cache (or max-age=60 at most)";
const char* const filesCaching =
    "serve files/ with Cache-Control: public, max-age=31536000, immutable";
const char* const serverError = "launchers stop the update with a server error";
const char* const purgeAdvice =
    "purge stable.json from the CDN's or proxy's cache and serve it with Cache-Control: no-cache";

// The seconds of a max-age (or s-maxage) directive; -1 when there is none.
int64_t maxAge(std::string_view cacheControl, std::string_view directive) {
  std::string text = asciiLower(cacheControl);
  size_t at = 0;
  while ((at = text.find(directive, at)) != std::string::npos) {
    bool starts = at == 0 || text[at - 1] == ' ' || text[at - 1] == ',';
    size_t value = at + directive.size();
    at = value;
    if (!starts || value >= text.size() || text[value] != '=') continue;
    int64_t seconds = 0;
    size_t i = value + 1;
    if (i < text.size() && text[i] == '"') ++i;
    size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && seconds < (int64_t{1} << 40)) {
      seconds = seconds * 10 + (text[i++] - '0');
    }
    if (i > digits) return seconds;
  }
  return -1;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool hasDirective(std::string_view cacheControl, std::string_view directive) {
  std::string text = asciiLower(cacheControl);
  for (size_t at = 0; (at = text.find(directive, at)) != std::string::npos; ++at) {
    size_t end = at + directive.size();
    bool starts = at == 0 || text[at - 1] == ' ' || text[at - 1] == ',';
    bool ends = end == text.size() || text[end] == ',' || text[end] == ' ' || text[end] == '=';
    if (starts && ends) return true;
  }
  return false;
}

// An HTML page (a directory listing, an error or index page) where a file
// or the manifest belongs: what the host said it is, or how it begins.
bool looksLikeHTML(const HttpResponse::Sent& sent, std::string_view head) {
  if (asciiLower(trim(sent.contentType)).starts_with("text/html")) return true;
  std::string start = asciiLower(trim(head.substr(0, 64)));
  return start.starts_with("<!doctype html") || start.starts_with("<html");
}

std::string folderOf(const std::string& url) { return url.substr(0, url.rfind('/') + 1); }

// What a status other than 200 means to a launcher, and its fix. `what`
// names the kind of file ("the manifest", "the file").
Finding statusFinding(const HttpResponse& response, bool manifest) {
  const int status = response.status;
  const std::string code = "HTTP " + std::to_string(status);
  Finding f;
  f.severity = Severity::breaks;
  f.effect = serverError;
  if (status >= 300 && status < 400) {
    const std::string& to = response.sent.location;
    f.cause = code + " redirect to " + (to.empty() ? "nowhere (no Location)" : to);
    f.effect = "launchers never follow a redirect: they stop with a server error";
    f.fix = manifest ? "serve stable.json at this URL itself, or build the launcher with the "
                       "URL it points to"
                     : "serve files/ on this host itself, without redirects";
  } else if (status == 401) {
    f.cause = code + ": the server wants credentials";
    f.effect = "launchers send none and stop with a server error";
    f.fix =
        "serve launcher/ without a password or access rule; check its permissions and the user "
        "the server runs as";
  } else if (status == 403) {
    f.cause = code + ": the server refuses to read the file";
    f.fix =
        "check its permissions (folders 0755, files 0644, as --make-release writes them) and "
        "the user the server runs as";
  } else if (status == 404 || status == 410) {
    f.cause = "missing (" + code + ")";
    if (manifest) {
      f.effect = "launchers find no release there";
      f.fix = "upload stable.json (after files/)";
    } else {
      f.fix = "upload it (files/ first, the manifest last; keep earlier releases' files)";
    }
  } else {
    f.cause = code;
    f.fix = "serve it with status 200";
  }
  return f;
}

// One file as the manifest names it, on one of the hosts that serve it.
struct Served {
  std::string name;   // the release path, or what names a chunk index
  std::string url;    // resolved against one host folder
  std::string where;  // that folder, where several are checked
  std::string sha256;
  int64_t size = 0;
  bool readInFull = true;
  bool index = false;    // a chunk index: decoded as a launcher decodes it
  int64_t fileSize = 0;  // an index's file, whose size it must cover
  bool html = false;     // the release's file is an HTML page itself
  std::string key;       // the same file on every host
};

// A finding about one file on one host folder.
Finding about(const Served& f, Severity severity, std::string cause, std::string effect,
              std::string fix) {
  return {severity, std::move(cause), {f.name}, f.where, std::move(effect), std::move(fix)};
}

// One copy of the manifest, as fetched.
struct Copy {
  std::string url;
  std::string name;  // "stable.json", or the URL where several are checked
  std::optional<Release> release;
  std::string age;       // a cache's Age header
  std::string envelope;  // as sent, once it verified
  std::vector<Finding> findings;
};

class HostChecker {
 public:
  HostChecker(const HostCheck& check, std::string key, bool insecureAllowed,
              const BuildSettings& settings, HttpClient& client, CheckProgress* counts)
      : check_(check),
        key_(std::move(key)),
        insecure_(insecureAllowed),
        settings_(settings),
        client_(client),
        counts_(counts) {}

  Findings run() {
    const std::vector<std::string>& urls = check_.manifestURLs;
    std::vector<Copy> copies;
    for (const std::string& url : urls) {
      copies.push_back(manifest(url, urls.size() > 1 ? url : url.substr(url.rfind('/') + 1)));
    }
    const Copy* newest = nullptr;
    for (const Copy& c : copies) {
      if (c.release && (!newest || c.release->Generation > newest->release->Generation)) {
        newest = &c;
      }
    }
    for (Copy& c : copies) {
      for (Finding& f : c.findings) {
        // A launcher asks every copy and takes the newest that verifies.
        if (newest && f.severity == Severity::breaks) {
          f.severity = Severity::warning;
          f.effect = "launchers take the release from another copy of the manifest";
        }
        findings_.add(std::move(f));
      }
      if (newest && c.release && c.release->Generation < newest->release->Generation) {
        findings_.add({Severity::warning,
                       "generation " + std::to_string(c.release->Generation) +
                           ", another copy has " + std::to_string(newest->release->Generation) +
                           ageText(c),
                       {c.name},
                       "",
                       "launchers take the newer copy and ask this host for files last",
                       std::string("finish the upload there; if it is done, ") + purgeAdvice});
      }
    }
    if (!newest) return std::move(findings_);
    const Release& release = *newest->release;
    if (check_.terms) *check_.terms = releaseTerms(release);
    // Launchers of this build refuse a release of a channel they do not know.
    if (!settings_.knowsChannel(release.channelName())) {
      findings_.add({Severity::breaks,
                     "channel \"" + release.channelName() + "\" is not one this launcher build knows",
                     {newest->name},
                     "",
                     "launchers refuse it: release channel mismatch",
                     "publish with --channel " + settings_.ownChannel() +
                         " or a channel the build names"});
    }
    // The copy launchers take: its times and keys decide for them.
    for (Finding& f : trustFindings(newest->envelope, release, newest->name,
                                    std::chrono::system_clock::now())) {
      findings_.add(std::move(f));
    }
    if (release.Generation < check_.generationAtLeast) {
      findings_.add({Severity::breaks,
                     "generation " + std::to_string(release.Generation) + " is below " +
                         std::to_string(check_.generationAtLeast) + ageText(*newest),
                     {newest->name},
                     "",
                     "launchers refuse it as a rollback and keep the build they have",
                     "publish with --generation " + std::to_string(check_.generationAtLeast) +
                         " or higher; if you did, a cache holds the old manifest: " + purgeAdvice});
    }
    files(release, copies);
    return std::move(findings_);
  }

 private:
  static std::string ageText(const Copy& c) {
    std::string age(trim(c.age));
    return age.empty() ? "" : " (a cache answered, Age: " + age + " s)";
  }

  ReleaseSource rulesFor(const std::string& url) const {
    ReleaseSource rules;
    rules.URL = url;
    rules.Key = key_;
    rules.insecureHTTPAllowed = insecure_;
    return rules;
  }

  Copy manifest(const std::string& url, std::string name) {
    Copy copy{url, std::move(name), std::nullopt, "", "", {}};
    auto add = [&](std::string cause, std::string effect, std::string fix) {
      copy.findings.push_back(
          {Severity::breaks, std::move(cause), {copy.name}, "", std::move(effect), std::move(fix)});
    };
    // What a launcher gives the manifest fetch: a host slower than that
    // fails players the same way.
    Context ctx = Context().withTimeout(manifestDeadline);
    auto response = client_.get(ctx, url);
    if (!response) {
      add(response.error().message(), "launchers cannot check for updates",
          "check the URL and that the host is up");
      return copy;
    }
    if (response->status != 200) {
      Finding f = statusFinding(*response, true);
      f.files = {copy.name};
      copy.findings.push_back(std::move(f));
      return copy;
    }
    copy.age = response->sent.age;
    std::string cache = response->sent.cacheControl;
    if (cache.empty()) {
      copy.findings.push_back({Severity::warning,
                               "no Cache-Control",
                               {copy.name},
                               "",
                               "caches may keep an old manifest for hours",
                               manifestCaching});
    } else if (!hasDirective(cache, "no-cache") && !hasDirective(cache, "no-store") &&
               (maxAge(cache, "max-age") < 0 || maxAge(cache, "max-age") > manifestMaxAge ||
                maxAge(cache, "s-maxage") > manifestMaxAge)) {
      copy.findings.push_back({Severity::warning,
                               "Cache-Control \"" + cache + "\"",
                               {copy.name},
                               "",
                               "players behind a cache see a new release late",
                               manifestCaching});
    }
    auto data = readManifestBytes(*response->body);
    if (!data) {
      add(data.error().message(), "launchers cannot check for updates",
          "check the host; the manifest did not arrive whole");
      return copy;
    }
    const ReleaseSource rules = rulesFor(url);
    auto release = rules.verify(*data);
    if (!release) {
      if (looksLikeHTML(response->sent, *data)) {
        add("an HTML page (a directory listing or an error page), not the signed manifest",
            "launchers refuse it: " + release.error().message(),
            "upload the signed stable.json to this URL");
      } else {
        add(release.error().message(), "launchers refuse the release",
            rules.badSignature(*data)
                ? "sign with the key whose publicKey this launcher build trusts"
                : "build the document with --make-release, then --sign it again");
      }
      return copy;
    }
    copy.envelope = std::move(*data);
    copy.release = std::move(*release);
    return copy;
  }

  // Every file and chunk index on every folder a launcher takes them from:
  // beside each copy of the manifest, then on the release's file hosts.
  void files(const Release& release, const std::vector<Copy>& copies) {
    // A folder without a manifest, or whose manifest fails, is no place a
    // launcher takes files from.
    std::vector<std::string> bases;
    for (const Copy& c : copies) {
      if (c.release) bases.push_back(c.url);
    }
    for (const std::string& host : release.FileHosts) {
      if (std::find(bases.begin(), bases.end(), host) == bases.end()) bases.push_back(host);
    }
    std::vector<Served> all = served(release, bases);
    if (counts_) {
      counts_->files = static_cast<int64_t>(all.size());
      for (const Served& f : all) counts_->bytes += f.readInFull ? f.size : 0;
    }
    std::map<std::string, bool> servedRight;  // by file: some host serves it as it must
    std::vector<std::pair<std::string, Finding>> found;
    for (const Served& f : all) {
      std::vector<Finding> mine = file(f);
      bool right = std::none_of(mine.begin(), mine.end(),
                                [](const Finding& x) { return x.severity == Severity::breaks; });
      servedRight[f.key] = servedRight[f.key] || right;
      for (Finding& x : mine) found.emplace_back(f.key, std::move(x));
      if (counts_) ++counts_->filesDone;
    }
    // A launcher takes a file from the next host when one fails it: what one
    // host gets wrong breaks the release only where no host gets it right.
    for (auto& [key, f] : found) {
      if (servedRight[key] && f.severity == Severity::breaks) {
        f.severity = Severity::warning;
        f.effect = "launchers take it from another host, which serves it right";
      }
      findings_.add(std::move(f));
    }
  }

  std::vector<Served> served(const Release& release, const std::vector<std::string>& bases) {
    std::vector<const Asset*> assets;
    for (const Asset& a : release.Game.Files) assets.push_back(&a);
    assets.push_back(&release.Launcher);
    std::vector<Served> out;
    for (size_t b = 0; b < bases.size(); ++b) {
      auto base = parseURL(bases[b]);
      if (!base) continue;  // verify refused such a release already
      const std::string where = bases.size() > 1 ? folderOf(bases[b]) : "";
      int64_t sampled = 0;
      for (const Asset* a : assets) {
        const bool launcher = a == &release.Launcher;
        const std::string name = launcher ? "the launcher (" + a->Path + ")" : a->Path;
        auto at = [&](const std::string& relative) {
          auto ref = parseURL(relative);
          return ref ? resolveURL(*base, *ref).text() : std::string();
        };
        bool full = check_.sample < 0 || sampled++ < check_.sample;
        const std::string lower = asciiLower(a->Path);
        bool html = lower.ends_with(".html") || lower.ends_with(".htm");
        out.push_back({name, at(a->URL), where, a->SHA256, a->Size, full, false, 0, html, a->URL});
        if (a->ChunkIndex) {
          // Indexes are small and every patch reads one whole: always read.
          const std::string url = chunkIndexURL(*a);
          out.push_back({a->Path + "'s chunk index", at(url), where, a->ChunkIndex->SHA256,
                         a->ChunkIndex->Size, true, true, a->Size, false, url});
        }
      }
    }
    // A launcher asset may be a game file too: one check each.
    std::vector<Served> unique;
    for (Served& s : out) {
      auto same = [&](const Served& u) { return u.url == s.url; };
      if (std::none_of(unique.begin(), unique.end(), same)) unique.push_back(std::move(s));
    }
    return unique;
  }

  std::vector<Finding> file(const Served& f) {
    std::vector<Finding> out;
    Context ctx;
    auto response = client_.get(ctx, f.url);
    if (!response) {
      out.push_back(about(f, Severity::breaks, response.error().message(), serverError,
                          "check the host serves files/ as it is"));
      return out;
    }
    if (response->status != 200) {
      Finding s = statusFinding(*response, false);
      s.files = {f.name};
      s.where = f.where;
      out.push_back(std::move(s));
      return out;
    }
    const HttpResponse::Sent& sent = response->sent;
    std::vector<Finding> serving;  // how it is served: moot when it is not the file at all
    auto serve = [&](std::string cause, std::string effect, std::string fix) {
      serving.push_back(
          about(f, Severity::warning, std::move(cause), std::move(effect), std::move(fix)));
    };
    std::string encoding = asciiLower(std::string(trim(sent.contentEncoding)));
    const bool encoded = !encoding.empty() && encoding != "identity";
    std::string etag(trim(sent.etag));
    if (encoded) {
      // The weak ETag that comes with it is the same cause.
      serve("served compressed (Content-Encoding: " + encoding + ")",
            "an interrupted download starts over",
            "turn compression off for files/ (nginx: gzip off)");
    } else if (etag.empty()) {
      serve("no ETag", "an interrupted download starts over",
            "serve a strong ETag (nginx: etag on)");
    } else if (etag.starts_with("W/")) {
      serve("weak ETag " + etag, "an interrupted download starts over",
            "serve the file unchanged, with a strong ETag (no compression or rewriting)");
    }
    std::string cache = sent.cacheControl;
    if (maxAge(cache, "max-age") < filesMinAge || !hasDirective(cache, "immutable")) {
      serve(cache.empty() ? "no Cache-Control" : "Cache-Control \"" + cache + "\"",
            cache.empty() ? "caches ask the host again and again"
                          : "caches keep it for less than it could be",
            filesCaching);
    }

    std::string indexBytes;
    bool wrong = false;
    if (f.readInFull) {
      wrong = !content(f, *response, sent, out, f.index ? &indexBytes : nullptr);
    } else if (response->contentLength && *response->contentLength != f.size) {
      wrong = true;
      out.push_back(about(f, Severity::breaks,
                          std::to_string(*response->contentLength) + " bytes, the manifest says " +
                              std::to_string(f.size),
                          serverError + std::string(" (download checksum mismatch)"),
                          "upload the file again"));
    }
    response->body.reset();  // a file not read in full is not fetched on
    if (wrong && !out.empty() && out.back().cause.starts_with("an HTML page")) return out;
    out.insert(out.end(), serving.begin(), serving.end());
    // A file that is not what the manifest says answers ranges of another
    // file: what they show is moot.
    if (wrong) return out;
    if (f.index) decodeIndex(f, indexBytes, out);

    std::string validator = response->validator;
    if (validator.empty() && !etag.starts_with("W/")) validator = etag;
    if (f.size >= 2 && sendableValidator(validator)) ranges(f, validator, out);
    return out;
  }

  // Reads the whole body against the manifest's size and digest; false
  // when it is not that file.
  bool content(const Served& f, HttpResponse& response, const HttpResponse::Sent& sent,
               std::vector<Finding>& out, std::string* keep) {
    auto add = [&](std::string cause, std::string fix) {
      out.push_back(about(f, Severity::breaks, std::move(cause),
                          std::string(serverError) + " (download checksum mismatch)",
                          std::move(fix)));
    };
    Sha256 digest;
    int64_t size = 0;
    std::string head;
    std::vector<char> buffer(1 << 20);
    while (true) {
      auto n = response.body->read(buffer.data(), buffer.size());
      if (!n) {
        out.push_back(about(f, Severity::breaks, n.error().message(),
                            "launchers stop the update (and resume it on the next check)",
                            "check the host; the download broke off"));
        return false;
      }
      if (*n == 0) break;
      digest.update(buffer.data(), *n);
      if (head.size() < 64) head.append(buffer.data(), std::min<size_t>(*n, 64 - head.size()));
      if (keep) keep->append(buffer.data(), *n);
      size += static_cast<int64_t>(*n);
      if (counts_) counts_->bytesDone += static_cast<int64_t>(*n);
      if (size > f.size) break;
    }
    if (size == f.size && digest.hexDigest() == f.sha256) return true;
    if (!f.html && looksLikeHTML(sent, head)) {
      add("an HTML page (a directory listing or an error page), not the file",
          "upload the file; no index page or fallback may answer for a missing file");
    } else if (size != f.size) {
      add((size > f.size ? "more than " : "") + std::to_string(size) +
              " bytes, the manifest says " + std::to_string(f.size),
          "upload the file again");
    } else {
      add("SHA-256 differs from the manifest (the file is damaged)", "upload the file again");
    }
    return false;
  }

  // The index as this launcher reads one: the bytes are the signed ones, so
  // one it cannot read is every host's alike, and the file comes whole.
  void decodeIndex(const Served& f, std::string_view bytes, std::vector<Finding>& out) {
    if (auto index = readChunkIndex(bytes, f.fileSize); !index) {
      out.push_back(about(f, Severity::warning,
                          "this launcher cannot read it (" + index.error().message() + ")",
                          "launchers download the file whole instead of patching it",
                          "publish it with this launcher's --make-release"));
    }
  }

  // A resumed download asks from where it broke off with the validator it
  // saw; a patch asks for closed ranges. Both need a 206 from exactly there,
  // and a whole answer once the file has changed (If-Range).
  void ranges(const Served& f, const std::string& validator, std::vector<Finding>& out) {
    auto add = [&](std::string cause, std::string effect, std::string fix) {
      out.push_back(
          about(f, Severity::warning, std::move(cause), std::move(effect), std::move(fix)));
    };
    Context ctx;
    HttpRequest request{f.url, f.size / 2, validator,
                        std::min(f.size - 1, f.size / 2 + probeBytes - 1)};
    auto ranged = client_.send(ctx, request);
    if (!ranged) {
      add("a ranged request failed: " + ranged.error().message(),
          "interrupted downloads start over and patches fetch whole files",
          "answer Range requests with 206");
      return;
    }
    bool exact = ranged->status == 206 && ranged->contentRange &&
                 ranged->contentRange->first == request.rangeFrom &&
                 ranged->contentRange->last == request.rangeTo;
    ranged->body.reset();
    if (!exact) {
      add("Range answered with HTTP " + std::to_string(ranged->status) +
              (ranged->status == 206 ? " from another offset" : ", not 206"),
          "interrupted downloads start over and patches fetch whole files",
          "serve byte ranges (nginx: leave max_ranges unset; a CDN: pass Range through)");
      return;
    }
    request.ifRange = "\"tm-check-another-version\"";
    auto stale = client_.send(ctx, request);
    if (!stale) return;
    int status = stale->status;
    stale->body.reset();
    if (status == 206) {
      add("If-Range ignored", "a resumed download would mix two versions of a file",
          "answer a Range whose If-Range does not match with the whole file (200)");
    }
  }

  const HostCheck& check_;
  std::string key_;
  bool insecure_;
  const BuildSettings& settings_;
  HttpClient& client_;
  CheckProgress* counts_;
  Findings findings_;
};

}  // namespace

Findings checkHost(const HostCheck& check, const BuildSettings& settings, HttpClient& client,
                   CheckProgress* counts) {
  HostCheck what = check;
  std::vector<std::string> own{settings.releaseURL};
  own.insert(own.end(), settings.moreReleaseURLs.begin(), settings.moreReleaseURLs.end());
  Findings notes;
  own.erase(std::remove(own.begin(), own.end(), std::string()), own.end());
  if (what.manifestURLs.empty()) {
    what.manifestURLs = own;
  } else if (std::none_of(what.manifestURLs.begin(), what.manifestURLs.end(),
                          [&](const std::string& u) {
                            return std::find(own.begin(), own.end(), u) != own.end();
                          })) {
    notes.add({Severity::note,
               "this launcher build asks " + settings.releaseURL,
               {},
               "",
               "its launchers never see the manifests checked here",
               ""});
  }
  if (what.manifestURLs.empty()) {
    notes.add({Severity::breaks,
               "no manifest URL",
               {},
               "",
               "this build's launchers ask none",
               "give the manifest's URL, or build the launcher with TM_RELEASE_URL"});
    return notes;
  }
  auto key = hexDecode(settings.trustKeyHex);
  if (!key || key->size() != 32) {
    Findings missing = notes;
    missing.add({Severity::breaks,
                 "launcher trust key missing",
                 {},
                 "",
                 "this build's launchers trust no release",
                 "build the launcher with TM_TRUST_KEY_HEX, the publicKey of the signing key"});
    return missing;
  }
  Findings found = HostChecker(what, *key, settings.insecureAllowed(), settings, client, counts).run();
  for (const Finding& f : found.all()) notes.add(f);
  return notes;
}

std::string releaseTerms(const Release& release) {
  std::string text = "rollout " + std::to_string(release.rolloutPercent()) + " %";
  if (!release.RolloutKey.empty()) text += " (key " + release.RolloutKey + ")";
  return text + ", channel " + release.channelName();
}

int checkHostedRelease(const HostCheck& given, const BuildSettings& settings) {
  auto client = newHttpClient();
  CheckProgress progress;
  TerminalProgress line([&] {
    return ProgressCounts{progress.filesDone, progress.files, progress.bytesDone, progress.bytes};
  });
  HostCheck check = given;
  std::string terms;
  check.terms = &terms;
  Findings findings = checkHost(check, settings, *client, &progress);
  line.finish();
  const int columns = reportColumns();
  std::string counts = std::to_string(progress.filesDone) + " files checked, " +
                       byteText(static_cast<double>(progress.bytesDone)) + " read in full";
  std::string verdict = verdictLine(!findings.breaks(), counts);
  if (static_cast<int>(verdict.size()) > columns + 1) verdict = verdictLine(!findings.breaks(), "");
  (void)writeStandardOutput(reportText(findings.all(), columns) + termsText(terms, columns) +
                            verdict);
  return findings.breaks() ? 1 : 0;
}

}  // namespace tarro
