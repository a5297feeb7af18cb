#include "app/check_release.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "base/codec.h"
#include "base/text.h"
#include "platform/standard_streams.h"
#include "update/release/crypto.h"
#include "update/release/release.h"
#include "update/release/url.h"
#include "update/updater.h"

namespace tarro {

namespace {

// Long enough to see a range answered, short enough to cost nothing.
constexpr int64_t probeBytes = 64 * 1024;
// The hosting guide's two caching rules: the manifest a minute at most,
// files at least a day (the guide says a year) and immutable.
constexpr int64_t manifestMaxAge = 60;
constexpr int64_t filesMinAge = 24 * 3600;

const char* const filesCaching =
    "serve files/ with Cache-Control: public, max-age=31536000, immutable";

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

// One file as the manifest names it, on one of the hosts that serve it.
struct Served {
  std::string name;  // the manifest's relative URL, or a file host's full URL
  std::string url;   // resolved against the manifest or the file host
  std::string sha256;
  int64_t size = 0;
  bool readInFull = true;
  std::string key;  // the same file on every host
};

class HostChecker {
 public:
  HostChecker(const HostCheck& check, const ReleaseSource& rules, const BuildSettings& settings,
              HttpClient& client, CheckProgress* counts)
      : check_(check), rules_(rules), settings_(settings), client_(client), counts_(counts) {}

  std::vector<Finding> run() {
    auto release = manifest();
    if (!release) return std::move(findings_);
    std::vector<Served> files = served(*release);
    if (counts_) {
      counts_->files = static_cast<int64_t>(files.size());
      for (const Served& f : files) counts_->bytes += f.readInFull ? f.size : 0;
    }
    std::map<std::string, bool> servedRight;  // by file: some host serves it as it must
    for (const Served& f : files) {
      const size_t before = findings_.size();
      file(f);
      bool right = std::none_of(findings_.begin() + static_cast<std::ptrdiff_t>(before),
                                findings_.end(), [](const Finding& x) { return x.breaks; });
      servedRight[f.key] = servedRight[f.key] || right;
      for (size_t i = before; i < findings_.size(); ++i) keys_.push_back(f.key);
      if (counts_) ++counts_->filesDone;
    }
    // A launcher takes a file from the next host when one fails it: what one
    // host gets wrong breaks the release only where no host gets it right.
    for (size_t i = 0; i < keys_.size(); ++i) {
      const size_t at = findings_.size() - keys_.size() + i;
      if (servedRight[keys_[i]] && findings_[at].breaks) {
        findings_[at].breaks = false;
        findings_[at].problem += " (another host serves it right)";
      }
    }
    return std::move(findings_);
  }

 private:
  void add(bool breaks, std::string file, std::string problem, std::string fix) {
    findings_.push_back({breaks, std::move(file), std::move(problem), std::move(fix)});
  }

  std::optional<Release> manifest() {
    std::string name = check_.manifestURL.substr(check_.manifestURL.rfind('/') + 1);
    // What a launcher gives the manifest fetch: a host slower than that
    // fails players the same way.
    Context ctx = Context().withTimeout(manifestDeadline);
    auto response = client_.get(ctx, check_.manifestURL);
    if (!response) {
      add(true, name, response.error().message(), "check the URL and that the host is up");
      return std::nullopt;
    }
    if (response->status != 200) {
      add(true, name, "HTTP " + std::to_string(response->status),
          "serve the manifest at this URL with status 200 (launchers never follow a redirect)");
      return std::nullopt;
    }
    std::string cache = response->sent.cacheControl;
    if (cache.empty()) {
      add(false, name, "no Cache-Control: caches may keep an old manifest for hours",
          "serve it with Cache-Control: no-cache (or max-age=60 at most)");
    } else if (!hasDirective(cache, "no-cache") && !hasDirective(cache, "no-store") &&
               (maxAge(cache, "max-age") < 0 || maxAge(cache, "max-age") > manifestMaxAge ||
                maxAge(cache, "s-maxage") > manifestMaxAge)) {
      add(false, name,
          "Cache-Control \"" + cache + "\": players behind a cache see a new release late",
          "serve it with Cache-Control: no-cache (or max-age=60 at most)");
    }
    auto data = readManifestBytes(*response->body);
    if (!data) {
      add(true, name, data.error().message(), "check the host; the manifest did not arrive whole");
      return std::nullopt;
    }
    auto release = rules_.verify(*data);
    if (!release) {
      std::string problem = release.error().message();
      add(true, name, problem,
          rules_.badSignature(*data)
              ? "sign with the key whose publicKey this launcher build trusts"
              : "build the document with --make-release, then --sign it again");
      return std::nullopt;
    }
    if (release->Generation < check_.generationAtLeast) {
      add(true, name,
          "generation " + std::to_string(release->Generation) + " is below " +
              std::to_string(check_.generationAtLeast) + ": launchers refuse it as a rollback",
          "publish with --generation " + std::to_string(check_.generationAtLeast) + " or higher");
    }
    if (check_.terms) *check_.terms = releaseTerms(*release);
    // Launchers of this build refuse a release of a channel they do not know.
    if (!settings_.knowsChannel(release->channelName())) {
      add(true, name,
          "channel \"" + release->channelName() + "\" is not one this launcher build knows",
          "publish with --channel " + settings_.ownChannel() + " or a channel the build names");
    }
    return std::move(*release);
  }

  std::vector<Served> served(const Release& release) {
    std::vector<const Asset*> assets;
    for (const Asset& a : release.Game.Files) assets.push_back(&a);
    assets.push_back(&release.Launcher);
    std::vector<Served> out;
    int64_t sampled = 0;
    for (const Asset* a : assets) {
      // verify resolved every one of these already.
      bool full = check_.sample < 0 || sampled++ < check_.sample;
      out.push_back({a->URL, *rules_.assetURL(*a), a->SHA256, a->Size, full, a->URL});
      if (a->ChunkIndex) {
        Asset index = *a;
        index.URL = chunkIndexURL(*a);
        // Indexes are small and every patch reads one whole: always read.
        out.push_back({index.URL, *rules_.assetURL(index), a->ChunkIndex->SHA256,
                       a->ChunkIndex->Size, true, index.URL});
      }
    }
    // The same files on each file host the release names, checked as a
    // launcher that turns to that host would fetch them.
    const size_t onManifestHost = out.size();
    for (const std::string& host : release.FileHosts) {
      auto base = parseURL(host);
      if (!base) continue;  // verify refused such a release already
      for (size_t i = 0; i < onManifestHost; ++i) {
        Served there = out[i];
        auto relative = parseURL(there.key);
        if (!relative) continue;
        there.url = there.name = resolveURL(*base, *relative).text();
        out.push_back(std::move(there));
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

  void file(const Served& f) {
    Context ctx;
    auto response = client_.get(ctx, f.url);
    if (!response) {
      add(true, f.name, response.error().message(), "check the host serves files/ as it is");
      return;
    }
    if (response->status == 404) {
      add(true, f.name, "missing (HTTP 404)",
          "upload it (files/ first, the manifest last; keep earlier releases' files)");
      return;
    }
    if (response->status != 200) {
      add(true, f.name, "HTTP " + std::to_string(response->status),
          "serve it with status 200, without redirects");
      return;
    }
    const HttpResponse::Sent& sent = response->sent;
    std::string encoding = asciiLower(std::string(trim(sent.contentEncoding)));
    if (!encoding.empty() && encoding != "identity") {
      add(false, f.name,
          "served with Content-Encoding: " + encoding + ": an interrupted download cannot resume",
          "turn compression off for files/ (nginx: gzip off)");
    }
    std::string etag(trim(sent.etag));
    if (etag.empty()) {
      add(false, f.name, "no ETag: an interrupted download starts over",
          "serve a strong ETag (nginx: etag on)");
    } else if (etag.starts_with("W/")) {
      add(false, f.name, "weak ETag " + etag + ": an interrupted download starts over",
          "serve the file unchanged, with a strong ETag (no compression or rewriting)");
    }
    std::string cache = sent.cacheControl;
    if (maxAge(cache, "max-age") < filesMinAge || !hasDirective(cache, "immutable")) {
      add(false, f.name,
          cache.empty() ? "no Cache-Control: caches ask the host again and again"
                        : "Cache-Control \"" + cache + "\" is not long and immutable",
          filesCaching);
    }

    if (f.readInFull) {
      content(f, *response);
    } else if (response->contentLength && *response->contentLength != f.size) {
      add(true, f.name,
          std::to_string(*response->contentLength) + " bytes, the manifest says " +
              std::to_string(f.size),
          "upload the file again");
    }
    response->body.reset();  // a file not read in full is not fetched on

    std::string validator = response->validator;
    if (validator.empty() && !etag.starts_with("W/")) validator = etag;
    if (f.size >= 2 && sendableValidator(validator)) ranges(f, validator);
  }

  void content(const Served& f, HttpResponse& response) {
    Sha256 digest;
    int64_t size = 0;
    std::vector<char> buffer(1 << 20);
    while (true) {
      auto n = response.body->read(buffer.data(), buffer.size());
      if (!n) {
        add(true, f.name, n.error().message(), "check the host; the download broke off");
        return;
      }
      if (*n == 0) break;
      digest.update(buffer.data(), *n);
      size += static_cast<int64_t>(*n);
      if (counts_) counts_->bytesDone += static_cast<int64_t>(*n);
      if (size > f.size) break;
    }
    if (size != f.size) {
      add(true, f.name,
          (size > f.size ? "more than " : "") + std::to_string(size) +
              " bytes, the manifest says " + std::to_string(f.size),
          "upload the file again");
    } else if (digest.hexDigest() != f.sha256) {
      add(true, f.name, "SHA-256 differs from the manifest (the file is damaged)",
          "upload the file again");
    }
  }

  // A resumed download asks from where it broke off with the validator it
  // saw; a patch asks for closed ranges. Both need a 206 from exactly there,
  // and a whole answer once the file has changed (If-Range).
  void ranges(const Served& f, const std::string& validator) {
    Context ctx;
    HttpRequest request{f.url, f.size / 2, validator,
                        std::min(f.size - 1, f.size / 2 + probeBytes - 1)};
    auto ranged = client_.send(ctx, request);
    if (!ranged) {
      add(false, f.name, "a ranged request failed: " + ranged.error().message(),
          "answer Range requests with 206");
      return;
    }
    bool exact = ranged->status == 206 && ranged->contentRange &&
                 ranged->contentRange->first == request.rangeFrom &&
                 ranged->contentRange->last == request.rangeTo;
    ranged->body.reset();
    if (!exact) {
      add(false, f.name,
          "Range answered with HTTP " + std::to_string(ranged->status) +
              (ranged->status == 206 ? " from another offset" : ", not 206") +
              ": interrupted downloads start over and patches fetch whole files",
          "serve byte ranges (nginx: leave max_ranges unset; a CDN: pass Range through)");
      return;
    }
    request.ifRange = "\"tm-check-another-version\"";
    auto stale = client_.send(ctx, request);
    if (!stale) return;
    int status = stale->status;
    stale->body.reset();
    if (status == 206) {
      add(false, f.name, "If-Range ignored: a resumed download would mix two versions of a file",
          "answer a Range whose If-Range does not match with the whole file (200)");
    }
  }

  const HostCheck& check_;
  const ReleaseSource& rules_;
  const BuildSettings& settings_;
  HttpClient& client_;
  CheckProgress* counts_;
  std::vector<Finding> findings_;
  std::vector<std::string> keys_;  // the file of each finding made while checking files
};

}  // namespace

std::vector<Finding> checkHost(const HostCheck& check, const BuildSettings& settings,
                               HttpClient& client, CheckProgress* counts) {
  ReleaseSource rules;
  rules.URL = check.manifestURL;
  if (auto key = hexDecode(settings.trustKeyHex)) rules.Key = std::move(*key);
  rules.insecureHTTPAllowed = settings.insecureAllowed();
  return HostChecker(check, rules, settings, client, counts).run();
}

std::string findingsTable(const std::vector<Finding>& findings) {
  if (findings.empty()) return "";
  struct Row {
    std::string verdict, file, problem, fix;
  };
  std::vector<Row> rows{{"RESULT", "FILE", "FINDING", "FIX"}};
  for (const Finding& f : findings) {
    rows.push_back({f.breaks ? "breaks" : "warning", f.file, f.problem, f.fix});
  }
  size_t w0 = 0, w1 = 0, w2 = 0;
  for (const Row& r : rows) {
    w0 = std::max(w0, r.verdict.size());
    w1 = std::max(w1, r.file.size());
    w2 = std::max(w2, r.problem.size());
  }
  auto pad = [](const std::string& s, size_t w) { return s + std::string(w - s.size() + 2, ' '); };
  std::string out;
  for (const Row& r : rows)
    out += pad(r.verdict, w0) + pad(r.file, w1) + pad(r.problem, w2) + r.fix + "\n";
  return out;
}

std::string releaseTerms(const Release& release) {
  std::string text = "rollout " + std::to_string(release.rolloutPercent()) + " %";
  if (!release.RolloutKey.empty()) text += " (key " + release.RolloutKey + ")";
  return text + ", channel " + release.channelName();
}

Error checkHostedRelease(const HostCheck& given, const BuildSettings& settings) {
  auto client = newHttpClient();
  CheckProgress progress;
  TerminalProgress line([&] {
    return ProgressCounts{progress.filesDone, progress.files, progress.bytesDone, progress.bytes};
  });
  HostCheck check = given;
  std::string terms;
  check.terms = &terms;
  std::vector<Finding> findings = checkHost(check, settings, *client, &progress);
  line.finish();
  (void)writeStandardOutput(findingsTable(findings));
  bool breaks =
      std::any_of(findings.begin(), findings.end(), [](const Finding& f) { return f.breaks; });
  (void)writeStandardOutput(std::string(breaks ? "launchers would not install this release"
                                               : "launchers would install this release") +
                            " (" + std::to_string(progress.filesDone) + " files checked, " +
                            byteText(static_cast<double>(progress.bytesDone)) + " read in full)" +
                            (terms.empty() ? "" : "; " + terms) + "\n");
  if (breaks) return Error("launchers would not install this release");
  return {};
}

}  // namespace tarro
