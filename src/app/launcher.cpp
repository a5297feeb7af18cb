#include "app/launcher.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "app/check_release.h"
#include "app/game_check.h"
#include "app/make_release.h"
#include "app/modes.h"
#include "app/news_file.h"
#include "app/options.h"
#include "app/terminal_progress.h"
#include "base/assets.h"
#include "base/codec.h"
#include "base/text.h"
#include "platform/fs.h"
#include "platform/full_path.h"
#include "platform/standard_streams.h"
#include "update/updater.h"

namespace tarro {

namespace {

constexpr std::string_view programName = "TarroMerundLauncher";

Result<std::string> readManifestFile(const std::string& path) {
  auto file = File::openRead(path);
  if (!file) return fail(file.error());
  return readManifestBytes(*file);
}

// "a, b,c" as its items; empty items are dropped.
std::vector<std::string> splitList(std::string_view text) {
  std::vector<std::string> items;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!item.empty()) items.emplace_back(item);
    // The last item needs its own case: npos + 1 wraps to 0, so substr would return the same text
    // again and the loop would never end. For "a, b,c" the text shrinks to " b,c", then "c", then
    // nothing.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return items;
}

// What the publisher adds to a release beyond its files: the news, and
// whether the game is run as launchers will run it.
Error addPublisherChoices(const LauncherOptions& o, ReleaseBuild& build) {
  if (!o.news.empty()) {
    auto news = readNewsFile(o.news);
    if (!news) return news.error();
    build.news = std::move(*news);
  }
  if (!o.noGameCheck) build.checkGame = checkReleaseGame;
  return {};
}

// The release builder with a progress line and a summary for a person at a
// terminal; a script gets exactly the builder's own output.
Error publishRelease(const LauncherOptions& o) {
  ReleaseBuild build{o.makeRelease, o.launcherFile, o.gameVersion, o.launcherVersion,
                     o.generation,  o.publish,      o.output};
  build.fileHosts = splitList(o.fileHosts);
  if (Error e = addPublisherChoices(o, build)) return e;
  ReleaseProgress progress;
  TerminalProgress line([&] {
    return ProgressCounts{progress.filesDone, progress.files, progress.bytesRead, progress.bytes};
  });
  if (Error e = makeRelease(build, {}, &progress)) {
    line.finish();
    return e;
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", line.seconds());
  line.finish("published " + std::to_string(progress.filesDone) + " files, " +
              byteText(static_cast<double>(progress.bytesRead)) + ", " +
              std::to_string(progress.indexesWritten) + " chunk indexes written, in " + seconds +
              (o.noGameCheck ? "; the game was not checked (--no-game-check)"
                             : "; the game passed the launchers' headless check"));
  return {};
}

// A new key, and what the publisher does with it next: the public half is
// the trust key a launcher build is made with.
Error createSigningKey(const std::string& path) {
  std::string publicKey;
  if (Error e = generateKey(path, &publicKey)) return e;
  auto full = absolutePath(path);
  (void)writeStandardOutput("signing key written to " + controlsEscaped(full ? *full : path) +
                            " (keep it private: it signs releases)\n"
                            "public key (TM_TRUST_KEY_HEX): " +
                            publicKey + "\n");
  return {};
}

Error runMode(const LauncherOptions& o, const BuildSettings& settings) {
  if (o.license) {
    // Nothing useful can be done when the caller's output is gone.
    (void)writeStandardOutput(licenseNotice());
    return {};
  }
  if (!o.generateKey.empty()) return createSigningKey(o.generateKey);
  if (!o.sign.empty()) return signRelease(o.sign, o.keyFile, o.output);
  if (!o.verifyRelease.empty()) return verifyRelease(o.verifyRelease, settings);
  if (!o.makeRelease.empty()) return publishRelease(o);
  if (!o.checkRelease.empty()) {
    return checkHostedRelease({o.checkRelease, o.generationAtLeast, o.sample}, settings);
  }
  if (o.applySelf >= 1) return applySelf(o.applySelf, o.target, settings);
  if (!o.preview.empty()) return renderPreview(o.preview, settings);
  return runWindowMode(settings);
}

}  // namespace

std::string_view licenseNotice() { return embeddedAsset("LICENSE-runtime.txt"); }

Error verifyRelease(const std::string& path, const BuildSettings& settings) {
  auto data = readManifestFile(path);
  if (!data) return data.error();
  // A build without a key of its own is told as the window tells it, not as
  // a signature that does not verify: the fix is another build, not another
  // signature.
  auto key = hexDecode(settings.trustKeyHex);
  if (!key || key->size() != 32) return Error("launcher trust key missing");
  // Only what verify reads: no install root, no network, nothing created.
  ReleaseSource source;
  source.URL = settings.releaseURL;
  source.Key = std::move(*key);
  source.insecureHTTPAllowed = settings.insecureAllowed();
  if (auto release = source.verify(*data); !release) return release.error();
  (void)writeStandardOutput("SIGNED_RELEASE_OK\n");
  return {};
}

// Exit status is 0 for success or help, 1 when a mode fails and 2 when the arguments don't parse.
int launcherMain(const std::vector<std::string>& args, const BuildSettings& settings) {
  LauncherOptions options;
  OptionSet set = launcherOptionSet(options);
  OptionSet::Outcome parsed = set.parse(args);
  switch (parsed.status) {
    case OptionSet::Status::help:
      (void)writeStandardError(set.usage(programName));
      return 0;
    case OptionSet::Status::malformed:
      (void)writeStandardError(parsed.complaint + "\n" + set.usage(programName));
      return 2;
    case OptionSet::Status::ok:
      break;
  }
  if (Error e = runMode(options, settings)) {
    (void)writeStandardError(e.message() + "\n");
    return 1;
  }
  return 0;
}

}  // namespace tarro
