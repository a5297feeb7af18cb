#pragma once
// The Updater: where the launcher keeps its files, where releases come from,
// which key signs them, how to reach the network and whom to tell about
// progress. Built once, then shared read-only (apart from the single
// assignment of Notify before the first check).
//
// This is the one door the layers above use. Behind it the work lies in four
// rooms, each a library that uses only the rooms before it: release (what a
// release is and whether to trust it), transfer (getting bytes: downloads,
// patches from chunks, atomic files), install (placing builds: the store,
// the install transaction, the self-update) and run (starting and probing
// the game). The Updater is each room's part stacked in that order, plus the
// manifest fetch that needs them all.
#include <memory>
#include <string>

#include "base/build_settings.h"
#include "base/context.h"
#include "base/error.h"
#include "platform/http.h"
#include "update/install/build_check.h"
#include "update/install/installer.h"
#include "update/release/release.h"
#include "update/run/play.h"
#include "update/transfer/download.h"
#include "update/transfer/progress.h"

namespace tarro {

struct ManifestResult {
  std::string bytes;  // the envelope exactly as received
  Release release;
};

struct Updater : GameRunner {
  // The signed manifest, verified, never older than one already taken.
  Result<ManifestResult> fetchManifest(const Context& ctx) const;
};

// "launcher trust key missing", "invalid release channel", root created 0700.
// Without a client the platform's HTTP client is used.
Result<Updater> newUpdater(const std::string& root, const BuildSettings& settings,
                           std::shared_ptr<HttpClient> client = nullptr);

}  // namespace tarro
