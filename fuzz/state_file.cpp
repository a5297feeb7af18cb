// state.json as the updater reads it from an install root: never an error,
// identities or nothing, and what it read survives being written back.
#include "fuzz_support.h"

using namespace tarro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchDir root;
  static const InstallLayout layout(root.path().string());
  fuzz::putFile(layout.stateFile(), fuzz::text(data, size));

  InstallState s = readState(layout);
  fuzz::require(s.Active.empty() || isDigest(s.Active), "active is an identity or empty");
  fuzz::require(s.Previous.empty() || isDigest(s.Previous), "previous is an identity or empty");

  // The next write stores what was read; reading that gives the same state.
  auto back = json::decode<InstallState>(json::encodeIndented(s));
  fuzz::require(back.has_value(), "a written state reads back");
  if (!back) return 0;
  fuzz::require(back->Active == s.Active && back->Previous == s.Previous &&
                    back->Generation == s.Generation && back->Failed == s.Failed,
                "state survives being written back");
  return 0;
}
