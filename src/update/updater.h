#pragma once
// The Updater: where the launcher keeps its files, where releases come from,
// which key signs them, how to reach the network and whom to tell about
// progress. Built once, then shared read-only (apart from the single
// assignment of Notify before the first check).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/build_settings.h"
#include "base/context.h"
#include "base/error.h"
#include "platform/fs.h"
#include "platform/http.h"
#include "update/build_check.h"
#include "update/progress.h"
#include "update/release.h"

namespace tarro {

using ProbeFunc = std::function<Error(const std::string& entryPath)>;

struct InstallState {
  std::string Active;
  std::string Previous;
  int64_t Generation = 0;
  std::string Failed;
  template <class V>
  void fields(V& v) {
    v("active", Active);
    v("previous", Previous, json::omitEmpty);
    v("generation", Generation);
    v("failed", Failed, json::omitEmpty);
  }
};

// One file of a build that has just passed the full check, as it was then.
struct VerifiedFile {
  std::string sha256;
  int64_t size = 0;
  FileInfo seen;  // size and modification time when its bytes were read
};

// A build that has just passed the full check: which one, what to start, and
// its files by release path, so that a later step of the same run can take a
// file that provably has not changed since without reading it again.
struct VerifiedBuild {
  std::string identity;
  std::string entry;
  std::map<std::string, VerifiedFile> files;
};

// How a game session ended, as far as the launcher can tell without reading
// the builds again.
struct PlayEnd {
  Error error;
  // A verified build is there for the next start. After a session this comes
  // from what the session itself checked: the build it started passed the
  // full check right before the start, and nothing of ours touches it while
  // the game runs; a rollback knows whether the previous build verified.
  // The next start checks the whole build again before it runs anything.
  bool startable = false;
};

struct ManifestResult {
  std::string bytes;  // the envelope exactly as received
  Release release;
};

struct Updater {
  std::string Root;
  std::string URL;
  std::string Key;  // 32-byte Ed25519 trust key
  std::shared_ptr<HttpClient> Client;
  NotifyFunc Notify;
  ProbeFunc Probe;
  // Problems worth a line in the error log that do not stop the update
  // (a patch that falls back to the whole file). May be empty.
  std::function<void(const Error&)> Log;
  bool insecureHTTPAllowed = false;

  void notify(const Progress& p) const {
    if (Notify) Notify(p);
  }

  // ---- signed releases ----
  Result<Release> verify(std::string_view data) const;
  // The rules verify applies to a decoded document (news aside): the
  // publisher's tools run them on what they are about to publish.
  Error checkRelease(const Release& r) const;
  Result<std::string> assetURL(const Asset& asset) const;

  // ---- install store ----
  InstallState state() const;
  Error writeState(const InstallState& s) const;
  std::string versionDir(std::string_view identity) const;

  // ---- manifest fetch ----
  Result<ManifestResult> fetchManifest(const Context& ctx) const;

  // ---- downloads ----
  // Resumes from partialDownloadPath when an earlier attempt was cut off
  // and the server still has the same content.
  Error download(const Context& ctx, const std::string& destination, int64_t before, int64_t total,
                 const Asset& asset) const;

  // ---- install transaction ----
  // The check's context ends it early with its error (never a verdict).
  Result<std::string> verifiedVersion(std::string_view identity,
                                      const BuildCheck& check = {}) const;
  Result<VerifiedBuild> checkedVersion(std::string_view identity,
                                       const BuildCheck& check = {}) const;
  // The build to launch, checked with its progress reported as "verifying".
  // A cancelled check ends with the context's error and changes nothing.
  Result<VerifiedBuild> currentBuild(const Context& ctx = Context()) const;
  Result<std::string> current() const;
  std::string installedVersion() const;
  // `verified` is the build that currentBuild found intact earlier in the
  // same run: installing it again does not read it all once more, and a new
  // build takes its unchanged files from it without reading them first.
  Result<std::string> install(const Context& ctx, std::string_view manifest, const Release& release,
                              const VerifiedBuild* verified = nullptr) const;
  void cleanVersions() const;

  // ---- game launch ----
  Error play() const { return playSession().error; }
  PlayEnd playSession() const;
  bool runningGame() const;
};

// "launcher trust key missing", "invalid release channel", root created 0700.
// Without a client the platform's HTTP client is used.
Result<Updater> newUpdater(const std::string& root, const BuildSettings& settings,
                           std::shared_ptr<HttpClient> client = nullptr);

// Where a download keeps the bytes it has received until the file is
// complete and verified, so an interrupted download resumes: one file per
// asset digest in the install root's "partial" folder, with the server's
// validator beside it (the same name plus ".validator").
std::string partialDownloadPath(const std::string& root, std::string_view digest);

namespace detail {

// Points inside a download where a test looks at the files (what a kill
// right there would leave) or takes its time.
enum class DownloadStep {
  prefixHashed,       // the bytes kept from an earlier attempt were read again
  partialCut,         // a fresh start cut the partial file to nothing
  validatorRecorded,  // and then recorded (or removed) the new version's validator
};
using DownloadHook = std::function<void(DownloadStep)>;

// Updater::download with a hook called at each step it reaches.
Error download(const Updater& u, const Context& ctx, const std::string& destination, int64_t before,
               int64_t total, const Asset& asset, const DownloadHook& hook);

}  // namespace detail

// Copies a file of the asset's size, hashing what it copies, from one
// no-follow open of the source; "reuse verification failed" (and no
// destination) when the bytes are not the asset's. Stops between blocks once
// the context is done, with its error and no destination either. `placed`,
// when given, gets the new file's identity from its own handle.
Error copyVerified(const std::string& source, const std::string& destination, const Asset& asset,
                   const Context& ctx = Context(), FileInfo* placed = nullptr);

}  // namespace tarro
