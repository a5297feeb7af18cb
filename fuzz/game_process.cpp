// game-process.json as the update run reads it to decide whether the game
// is running. No game of this scratch install runs, so no record, however
// crafted, may make it look as if one did.
#include "fuzz_support.h"
#include "update/run/play.h"

using namespace tarro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchDir root;
  static const InstallLayout layout(root.path().string());
  fuzz::putFile(layout.gameProcessFile(), fuzz::text(data, size));
  fuzz::require(!runningGame(layout), "no game of this install runs");
  return 0;
}
