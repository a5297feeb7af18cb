#pragma once
// The publisher's host check: fetches an uploaded release the way a
// launcher does (manifest, signature, every file and chunk index, with the
// ranged requests a resumed download and a patch send) and reports what
// would break players or make their downloads worse, with the fix.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/terminal_progress.h"
#include "base/build_settings.h"
#include "base/error.h"
#include "platform/http.h"

namespace tarro {

struct HostCheck {
  std::string manifestURL;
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

struct Finding {
  bool breaks = false;  // a launcher would not install the release
  std::string file;     // as the manifest names it, or its full URL on a file host
  std::string problem;
  std::string fix;
};

// Every finding, in the order a launcher would meet them. `counts` (which
// may be null) follows the reads for a progress line.
std::vector<Finding> checkHost(const HostCheck& check, const BuildSettings& settings,
                               HttpClient& client, CheckProgress* counts);

// The findings as one aligned table with a header line; empty without any.
std::string findingsTable(const std::vector<Finding>& findings);

// The --check-release mode: the table on standard output, a progress line
// while it reads, and an error (exit status 1) unless launchers would
// install the release.
Error checkHostedRelease(const HostCheck& check, const BuildSettings& settings);

}  // namespace tarro
