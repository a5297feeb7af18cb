#pragma once
// Placing builds: a build is assembled privately, checked, probed and only
// then switched to; the install state says which build is active and which
// one came before.
//
// The install room owns the install root's folders and state, the install
// transaction (install.cpp, where a build is switched), the builds in the
// store and their full check (builds.cpp), what is set aside and cleaned up
// (clean_up.h), the choice between a patch and the whole file, and the
// launcher's own self-update. It uses the transfer and release rooms; it
// never starts the game itself, but takes a probe to run before a switch.
//
// Each operation takes the parts of the Updater it uses: the release
// source that verifies a build folder's manifest, the layout of the root,
// the fetcher for what comes over the network, the progress reports.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "platform/fs.h"
#include "update/install/build_check.h"
#include "update/install/store.h"
#include "update/release/release.h"
#include "update/transfer/fetcher.h"
#include "update/transfer/install_layout.h"
#include "update/transfer/progress.h"

namespace tarro {

using ProbeFunc = std::function<Error(const std::string& entryPath)>;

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

// ---- the builds in the store ----

// The release a build folder keeps beside its files, verified against the
// trust key.
Result<Release> folderRelease(const ReleaseSource& source, const std::string& dir);

// The build `identity` checked whole. The check's context ends it early with
// its error (never a verdict).
Result<VerifiedBuild> checkedVersion(const ReleaseSource& source, const InstallLayout& layout,
                                     std::string_view identity, const BuildCheck& check = {});
// checkedVersion's entry.
Result<std::string> verifiedVersion(const ReleaseSource& source, const InstallLayout& layout,
                                    std::string_view identity, const BuildCheck& check = {});

// The build to launch, checked with its progress reported as "verifying":
// the active build, or else the previous one, which then becomes active. A
// cancelled check ends with the context's error and changes nothing.
Result<VerifiedBuild> currentBuild(const ReleaseSource& source, const InstallLayout& layout,
                                   const ProgressReports& reports, const Context& ctx = Context());

// The active build's game version as its record names it, read without
// checking its files or its signature (what the screen shows); "" when none.
std::string installedVersion(const InstallLayout& layout);

// Removes the version folders that are neither active nor previous and
// hold nothing but their build. A cancelled clean-up stops between files;
// the next install finishes what it left.
void cleanVersions(const ReleaseSource& source, const InstallLayout& layout,
                   const Context& ctx = Context());

// ---- the install transaction ----

// Installs the release whose signed envelope is `manifest` and returns the
// entry to start. `verified` is the build that currentBuild found intact
// earlier in the same run: installing it again does not read it all once
// more, and a new build takes its unchanged files from it without reading
// them first. The reports of the whole install pass through one SteadyBar.
//
// `stats`, when given, learns what the install took from the build before.
struct InstallStats {
  bool installed = false;  // a new build became active (not: it already was)
  int64_t copied = 0;      // bytes of files copied whole from the active build
  int64_t patched = 0;     // bytes of patched files read from the active build
};
Result<std::string> installRelease(const Fetcher& from, const InstallLayout& layout,
                                   const ProgressReports& reports, const ProbeFunc& probe,
                                   const Context& ctx, std::string_view manifest,
                                   const Release& release, const VerifiedBuild* verified = nullptr,
                                   InstallStats* stats = nullptr);

}  // namespace tarro
