#pragma once
// Files compiled into the executable from assets/, found by file name.
#include <string_view>

namespace tarro {

struct EmbeddedAsset {
  const char* name;
  const unsigned char* data;
  unsigned long long size;
};

extern const EmbeddedAsset kEmbeddedAssets[];

// Empty when no asset of that name was embedded.
std::string_view embeddedAsset(std::string_view name);

}  // namespace tarro
