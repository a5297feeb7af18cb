#pragma once
// Getting a release's bytes onto disk: the room's own part of the updater
// (where files go, how to reach the network, whom to tell about progress)
// and the download of one asset, resumable and checked on the way.
//
// The transfer room owns every way bytes arrive: whole downloads, patches
// assembled from local chunks and fetched byte ranges (delta.h), chunk
// indexes, atomic small files and progress. It uses the release room to
// know what to trust, never the rooms that place or run builds.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "platform/fs.h"
#include "platform/http.h"
#include "update/release/release.h"
#include "update/transfer/hosts.h"
#include "update/transfer/progress.h"

namespace tarro {

struct Downloader : ReleaseSource {
  std::string Root;
  std::shared_ptr<HttpClient> Client;
  NotifyFunc Notify;
  // Problems worth a line in the error log that do not stop the update
  // (a patch that falls back to the whole file). May be empty.
  std::function<void(const Error&)> Log;
  // The hosts of the run under way. Without a pool the files come from
  // beside the manifest at URL alone.
  std::shared_ptr<HostPool> Hosts;
  // What spaces the progress reports (see progress.h); empty in the launcher.
  ReportClock ProgressClock;

  void notify(const Progress& p) const {
    if (Notify) Notify(p);
  }
  std::chrono::steady_clock::time_point progressTime() const {
    return ProgressClock ? ProgressClock() : std::chrono::steady_clock::now();
  }

  // The release's own file hosts join the run's hosts, after the manifest's.
  void useHostsOf(const Release& release) const {
    if (Hosts) Hosts->add(fileBases(release));
  }

  // Runs `attempt` with the URL of `ref` (a file's URL as the manifest
  // names it) on one host after another, in the pool's order, until one
  // attempt ends without an error or with an error that is not the host's.
  // A host that fails is set aside for the rest of the run and named in the
  // log. When every host has failed, the last host's error is returned,
  // naming the hosts tried when there was more than one. `firstHost` starts
  // at that place of the usable hosts (wrapping round), so that requests
  // made side by side spread over the hosts.
  using HostAttempt = std::function<Error(const std::string& url, const std::string& base)>;
  Error eachHost(const std::string& ref, const HostAttempt& attempt, size_t firstHost = 0) const;

  // Resumes from partialDownloadPath when an earlier attempt was cut off
  // and the server still has the same content.
  Error download(const Context& ctx, const std::string& destination, int64_t before, int64_t total,
                 const Asset& asset) const;
};

// A line that went away, a closed launcher, a stalled server: the bytes
// already written stay good and the next attempt resumes from them. After
// anything else (a checksum or size failure, a full disk) they are dropped,
// so they neither mislead the next attempt nor hold on to the space.
bool interrupted(const Error& e);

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

// Downloader::download with a hook called at each step it reaches.
Error download(const Downloader& u, const Context& ctx, const std::string& destination,
               int64_t before, int64_t total, const Asset& asset, const DownloadHook& hook);

}  // namespace detail

// Copies a file of the asset's size, hashing what it copies, from one
// no-follow open of the source; "reuse verification failed" (and no
// destination) when the bytes are not the asset's. Stops between blocks once
// the context is done, with its error and no destination either. `placed`,
// when given, gets the new file's identity from its own handle.
Error copyVerified(const std::string& source, const std::string& destination, const Asset& asset,
                   const Context& ctx = Context(), FileInfo* placed = nullptr);

}  // namespace tarro
