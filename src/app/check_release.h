#pragma once
// The publisher's host check: fetches an uploaded release the way a
// launcher does (every copy of the manifest, its signature, every file and
// chunk index on every host a launcher would take them from, with the
// ranged requests a resumed download and a patch send) and reports what
// would break players or make their downloads worse, with the fix.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/check_report.h"
#include "app/terminal_progress.h"
#include "base/build_settings.h"
#include "base/error.h"
#include "platform/http.h"

namespace tarro {

struct HostCheck {
  // Copies of one channel's manifest, as a launcher build names them (the
  // channel's own first). Empty: the ones this build names.
  std::vector<std::string> manifestURLs;
  // The generation players already have; a lower one is a rollback that
  // every launcher refuses. 0: not checked.
  int64_t generationAtLeast = 0;
  // How many files to read in full (game files in manifest order, then the
  // launcher); the rest get every other check. Negative: all of them.
  int64_t sample = -1;
  // When given, receives the release's rollout, its key and its channel as
  // one line for the publisher.
  std::string* terms = nullptr;
};

// "rollout 5 % (key …), channel beta": what decides who takes a release.
struct Release;
std::string releaseTerms(const Release& release);

// How far a check has come, for a progress line.
struct CheckProgress {
  std::atomic<int64_t> files = 0;
  std::atomic<int64_t> filesDone = 0;
  std::atomic<int64_t> bytes = 0;  // of the files read in full
  std::atomic<int64_t> bytesDone = 0;
};

// Every finding, in the order a launcher would meet them. `counts` (which
// may be null) follows the reads for a progress line.
Findings checkHost(const HostCheck& check, const BuildSettings& settings, HttpClient& client,
                   CheckProgress* counts);

// The --check-release mode: the report and the verdict on standard output,
// a progress line on standard error while it reads. Exit status 0 only when
// a launcher of this build would install the release; standard error gets
// nothing but the progress line and errors of the tool itself.
int checkHostedRelease(const HostCheck& check, const BuildSettings& settings);

}  // namespace tarro
