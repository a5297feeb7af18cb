#pragma once
// news.json in the install root: the news of the last release that carried
// any, so the window has something to show before (or without) a fetch.
#include <optional>
#include <string>

#include "base/error.h"
#include "update/release/json.h"
#include "update/release/release.h"

namespace tarro {

inline constexpr const char* newsFileName = "news.json";

struct NewsCache {
  std::optional<ReleaseNews> News;
  std::string Version;  // game version of the release that carried the news
  template <class V>
  void fields(V& v) {
    v("news", News);
    v("version", Version);
  }
};

// The cached news when the file reads, decodes and holds news that pass the
// release news rule (an English item, at most 5 per language, titles 1..120
// and texts up to 240 code points); nothing otherwise.
std::optional<NewsCache> readNewsCache(const std::string& root);

// Replaces news.json atomically.
Error writeNewsCache(const std::string& root, const ReleaseNews& news, const std::string& version);

// At window start, before any background task: the cached news, if any,
// become the state's news and newsVersion.
void loadNewsCache(const std::string& root);

}  // namespace tarro
