#pragma once
// The install's side of patching: which files of a release are patched from
// the installed build instead of downloaded whole, the patch itself with its
// progress and fallback, and the chunk indexes kept for the next update.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "update/release/release.h"
#include "update/transfer/delta.h"
#include "update/transfer/fetcher.h"
#include "update/transfer/install_layout.h"
#include "update/transfer/progress.h"

namespace tarro {

struct VerifiedBuild;

// Plans, by position in release.Game.Files, the files that are not reused
// whole but have a chunk index and share chunks with the installed build
// `activeIdentity`: chunks come from the kept indexes of that build, and an
// installed file of the same path without a kept index cut with the new
// index's sizes is cut here. A file whose index cannot be had or checked is
// left out (it is downloaded whole) and the reason logged. An index that
// cannot be fetched because the line or the server failed for the moment
// (a network error, a 5xx, 408 or 429) fails the plan with that error, as
// a download would: the next attempt patches rather than fetching whole.
// When the run has several usable hosts, every indexed file larger than two
// kSpreadPiece is planned too, installed build or not, its fetched ranges
// cut to kSpreadPiece so that the hosts send them side by side.
// `checked`, when it is this run's full check of the active build, lets the
// plans copy the chunks of files that have not changed since unhashed.
Result<std::map<size_t, PatchPlan>> planPatches(const Fetcher& from, const InstallLayout& layout,
                                                const Context& ctx, const Release& release,
                                                const std::vector<bool>& reusable,
                                                std::string_view activeIdentity,
                                                const VerifiedBuild* checked = nullptr);

// Patches the file to `destination` as the next file of `count`, reporting
// fetched bytes as downloading and local assembly as verifying. A patched
// file is finished in the count; one that needs the whole file is replanned
// there at the asset's size, still under way for the download that follows. A patch that cannot be
// used (a damaged chunk, a server without ranges) is logged and ends in wholeFile, its partial file
// gone: the caller downloads the file whole. resumeLater keeps the partial file for the next
// attempt; failed (the file could not be written or placed) drops it. Either way the error is the
// caller's to return.
PatchResult patchFile(const Fetcher& from, const InstallLayout& layout,
                      const ProgressReports& reports, const Context& ctx,
                      const std::string& destination, TransferCount& count, const Asset& asset,
                      const PatchPlan& plan, PatchStats* stats = nullptr);

// One file patched from `oldFile`, which has no kept index: it is cut here
// with the sizes the new index was cut with, so their chunks line up. Falls
// back to download() whole as patchFile does; an asset without an index is
// simply downloaded. The self-update fetches the new launcher this way, from
// the running one.
Error patchOrDownload(const Fetcher& from, const InstallLayout& layout,
                      const ProgressReports& reports, const Context& ctx,
                      const std::string& destination, const Asset& asset,
                      const std::string& oldFile);

// After a switch: makes sure the index of every indexed file of the active
// build is kept (fetched when missing; failures only mean no patch next
// time) and removes those that neither the active nor the previous build
// names.
void keepChunkIndexes(const Fetcher& from, const InstallLayout& layout, const Context& ctx);

}  // namespace tarro
