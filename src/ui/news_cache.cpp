#include "ui/news_cache.h"

#include <memory>
#include <mutex>

#include "platform/fs.h"
#include "ui/ui_state.h"
#include "update/install/store.h"

namespace tarro {

std::optional<NewsCache> readNewsCache(const std::string& root) {
  auto bytes = readFile(joinPath(root, newsFileName));
  if (!bytes) return std::nullopt;
  auto cache = json::decode<NewsCache>(*bytes);
  // A damaged cache is as good as none: the next release brings fresh news.
  if (!cache || !cache->News || !cache->News->valid()) return std::nullopt;
  return std::move(*cache);
}

Error writeNewsCache(const std::string& root, const ReleaseNews& news, const std::string& version) {
  return atomicJSON(joinPath(root, newsFileName), NewsCache{news, version});
}

void loadNewsCache(const std::string& root) {
  auto cache = readNewsCache(root);
  if (!cache) return;
  auto news = std::make_shared<const ReleaseNews>(std::move(*cache->News));
  std::lock_guard lock(uiMutex);
  sharedState.news = std::move(news);
  sharedState.newsVersion = std::move(cache->Version);
}

}  // namespace tarro
