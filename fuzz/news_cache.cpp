// news.json as the window reads it at start: news is shown only when it
// keeps the release news rule, and what is shown survives the next write.
#include "ui/news_cache.h"

#include "fuzz_support.h"

using namespace tarro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchDir root;
  fuzz::putFile(root.str(newsFileName), fuzz::text(data, size));
  auto cache = readNewsCache(root.path().string());
  if (!cache) return 0;
  fuzz::require(cache->News && cache->News->valid(), "only news that keeps the rules is shown");
  auto back = json::decode<NewsCache>(json::encodeIndented(*cache));
  fuzz::require(back && back->News && back->News->valid() && back->Version == cache->Version,
                "the cache survives being written back");
  return 0;
}
