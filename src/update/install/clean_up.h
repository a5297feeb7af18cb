#pragma once
// What an install sets aside and removes in the root. A folder on its way
// out is first moved into the discard folder whole, in one rename, and then
// removed file by file: a removal cut short (a close, a crash, a file held
// busy) leaves the folder there, where the next install finishes it, rather
// than half a build in versions/ without the manifest that would let a
// later clean-up recognise it.
#include <set>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "update/release/release.h"
#include "update/transfer/install_layout.h"

namespace tarro {

// What killed runs leave in the root: staging folders, temporaries of
// atomic writes, partial downloads, removals cut short; and builds an
// earlier install found damaged and set aside in quarantine (each kept
// until this next install, for a look at what was wrong). Only a partial
// download of a file `release` still lists is kept, for the download to
// resume: a game file, or the launcher whose own download was cut off
// moments before in this run; everything else would pile up, one staging
// folder per interrupted update. A cancelled clean-up stops where it is;
// the next install goes on from there.
void removeLeftovers(const ReleaseSource& source, const InstallLayout& layout,
                     const Release& release, const Context& ctx);

// The files an install that did not complete had fetched whole and proven
// (the fault lay elsewhere: a later file, the probe, a close) go back to
// their partial files, where the next download proves them once more and
// takes them instead of fetching them again. `skip` names the digests not
// worth keeping (files the installed build holds, which are copied anyway).
void keepFetchedFiles(const InstallLayout& layout, const std::string& staging,
                      const Release& release, const std::set<std::string>& skip,
                      const Context& ctx);

// Moves the version folder of `identity`, found damaged, into quarantine
// under a name of its own.
Error quarantineVersion(const InstallLayout& layout, std::string_view identity);

}  // namespace tarro
