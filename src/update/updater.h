#pragma once
// The Updater: the record the launcher holds for its install root. It owns
// the updater's parts (where releases come from and which key signs them,
// the HTTP client and the run's hosts, where everything lies in the root,
// whom to tell about progress) and hands each operation only the parts it
// uses. Built once, then shared read-only (apart from the single assignment
// of the reports and the log before the first check); a copy shares the
// client and the hosts.
//
// This is the one door the layers above use. Behind it the work lies in four
// rooms, each a library that uses only the rooms before it: release (what a
// release is and whether to trust it), transfer (getting bytes: downloads,
// patches from chunks, atomic files), install (placing builds: the store,
// the install transaction, the self-update) and run (starting and probing
// the game). The manifest fetch, which needs them all, is the Updater's own.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/build_settings.h"
#include "base/context.h"
#include "base/error.h"
#include "platform/http.h"
#include "update/install/build_check.h"
#include "update/install/installer.h"
#include "update/install/store.h"
#include "update/release/release.h"
#include "update/run/play.h"
#include "update/transfer/fetcher.h"
#include "update/transfer/install_layout.h"
#include "update/transfer/progress.h"

namespace tarro {

// How long a check waits for the signed manifest: a manifest is small, so
// a host that takes longer is as good as down for the player.
inline constexpr auto manifestDeadline = std::chrono::seconds(20);

struct ManifestResult {
  std::string bytes;  // the envelope exactly as received
  Release release;
  int64_t sequence = 0;  // its release key's, 0 when the root signed it
};

struct Updater {
  ReleaseSource Source;     // the channel and the trust key
  Network Net;              // the HTTP client and the run's hosts
  InstallLayout Layout;     // the install root
  ProgressReports Reports;  // whom to tell about progress
  LogFunc Log;              // problems worth a line in the error log
  ProbeFunc Probe;          // the check a staged build passes before the switch
  PlayLimits Limits;

  // What the operations that fetch files are handed.
  Fetcher fetcher() const { return {Source, Net, Log}; }

  // The signed manifest, verified, never older than one already taken.
  Result<ManifestResult> fetchManifest(const Context& ctx) const;

  InstallState state() const { return readState(Layout); }
  Error writeState(const InstallState& s) const { return tarro::writeState(Layout, s); }

  Result<VerifiedBuild> checkedVersion(std::string_view identity,
                                       const BuildCheck& check = {}) const;
  Result<std::string> verifiedVersion(std::string_view identity,
                                      const BuildCheck& check = {}) const;
  Result<VerifiedBuild> currentBuild(const Context& ctx = Context()) const;
  Result<std::string> current() const;
  std::string installedVersion() const;
  Result<std::string> install(const Context& ctx, std::string_view manifest, const Release& release,
                              const VerifiedBuild* verified = nullptr,
                              InstallStats* stats = nullptr) const;
  void cleanVersions(const Context& ctx = Context()) const;
  Error download(const Context& ctx, const std::string& destination, int64_t before, int64_t total,
                 const Asset& asset) const;

  // Whether this install takes a fetched release: always with no verified
  // build to keep (a new player must get a game), otherwise only inside the
  // release's rollout. Out of it, nothing is recorded that would keep the
  // release away later. The identity's file error, if it cannot be kept.
  Result<bool> takesRelease(const Release& release, bool hasBuild) const;
  // Whether a required update failed and has not been settled since: the
  // installed build is not to be played until it is.
  bool requiredPending() const;
  // The fetched release's word on a pending update: a required one that
  // failed to install is recorded pending; one installed, optional, or not
  // meant for this install settles what was pending before it.
  Error recordOutcome(const Release& release, bool failedToInstall) const;

  Error play() const { return playSession().error; }
  PlayEnd playSession() const;
  bool runningGame() const;
};

// "launcher trust key missing", "invalid release channel", root created 0700.
// Without a client the platform's HTTP client is used. `channel` is the
// player's choice among the build's channels; empty is the build's own.
Result<Updater> newUpdater(const std::string& root, const BuildSettings& settings,
                           std::shared_ptr<HttpClient> client = nullptr,
                           std::string_view channel = {});

}  // namespace tarro
