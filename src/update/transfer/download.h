#pragma once
// The download of one asset, resumable and checked on the way.
//
// The transfer room owns every way bytes arrive: whole downloads (this
// file, with the resume of a cut-off one in resume.h), patches assembled
// from local chunks and fetched byte ranges (delta.h), chunk indexes,
// local copies, atomic small files and progress. It uses the release room
// to know what to trust, never the rooms that place or run builds.
#include <cstdint>
#include <functional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "update/release/release.h"
#include "update/transfer/fetcher.h"
#include "update/transfer/install_layout.h"
#include "update/transfer/progress.h"

namespace tarro {

// A line that went away, a closed launcher, a stalled server: the bytes
// already written stay good and the next attempt resumes from them. After
// anything else (a checksum or size failure, a full disk) they are dropped,
// so they neither mislead the next attempt nor hold on to the space.
bool interrupted(const Error& e);

// Downloads the asset to `destination`, reporting "downloading" from
// `before` towards `total`. The bytes gather in the asset's partial file
// (layout.partial), so that a download cut off resumes where it stopped
// while the server still has the same content; a file an earlier install
// finished there is taken without fetching it again.
Error download(const Fetcher& from, const InstallLayout& layout, const ProgressReports& reports,
               const Context& ctx, const std::string& destination, int64_t before, int64_t total,
               const Asset& asset);

namespace detail {

// Points inside a download where a test looks at the files (what a kill
// right there would leave) or takes its time.
enum class DownloadStep {
  prefixHashed,       // the bytes kept from an earlier attempt were read again
  partialCut,         // a fresh start cut the partial file to nothing
  validatorRecorded,  // and then recorded (or removed) the new version's validator
};
using DownloadHook = std::function<void(DownloadStep)>;

// download() with a hook called at each step it reaches.
Error download(const Fetcher& from, const InstallLayout& layout, const ProgressReports& reports,
               const Context& ctx, const std::string& destination, int64_t before, int64_t total,
               const Asset& asset, const DownloadHook& hook);

}  // namespace detail

}  // namespace tarro
