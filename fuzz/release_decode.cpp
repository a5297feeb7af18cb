// The release document without the signature in the way: decoding, and the
// round trip through the writer that the news cache and identities rely on.
#include "fuzz_support.h"

using namespace tarro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto release = json::decode<Release>(fuzz::text(data, size));
  if (!release) return 0;
  if (release->News) (void)release->News->valid();

  std::string once = json::encodeCompact(*release);
  auto again = json::decode<Release>(once);
  fuzz::require(again.has_value(), "what the writer writes, the reader reads");
  if (!again) return 0;
  fuzz::require(json::encodeCompact(*again) == once, "written, read and written again: same bytes");
  fuzz::require(json::encodeIndented(*again) == json::encodeIndented(*release),
                "file form equal after the round trip");
  return 0;
}
