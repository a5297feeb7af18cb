// The command-line parser on arbitrary argument lists (split at NUL): an
// outcome for everything, a complaint whenever it refuses, and nothing read
// before the first option.
#include "app/options.h"

#include "fuzz_support.h"

using namespace tarro;

namespace {

bool same(const LauncherOptions& a, const LauncherOptions& b) {
  return a.generateKey == b.generateKey && a.sign == b.sign && a.keyFile == b.keyFile &&
         a.output == b.output && a.preview == b.preview && a.verifyRelease == b.verifyRelease &&
         a.license == b.license && a.applySelf == b.applySelf && a.target == b.target;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  if (size > 0) args = fuzz::splitAtNul(fuzz::text(data, size));

  LauncherOptions options;
  OptionSet set = launcherOptionSet(options);
  OptionSet::Outcome outcome = set.parse(args);
  switch (outcome.status) {
    case OptionSet::Status::malformed:
      fuzz::require(!outcome.complaint.empty(), "a malformed line is explained");
      break;
    case OptionSet::Status::help:
    case OptionSet::Status::ok:
      fuzz::require(outcome.complaint.empty(), "no complaint without a fault");
      break;
  }
  if (args.empty() || args[0].size() < 2 || args[0][0] != '-') {
    fuzz::require(outcome.status == OptionSet::Status::ok && same(options, LauncherOptions{}),
                  "nothing read before the first option");
  }

  // Parsing is a function of the arguments alone.
  LauncherOptions second;
  OptionSet::Outcome again = launcherOptionSet(second).parse(args);
  fuzz::require(again.status == outcome.status && again.complaint == outcome.complaint &&
                    same(options, second),
                "same arguments, same outcome");
  fuzz::require(set.usage("launcher").starts_with("Usage: launcher [options]\n"), "usage listing");
  return 0;
}
