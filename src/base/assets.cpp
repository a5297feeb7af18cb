/*
 * Finds an embedded file by linear search through a table ended by a null name.
 */
#include "base/assets.h"

namespace tarro {

std::string_view embeddedAsset(std::string_view name) {
  for (const EmbeddedAsset* a = kEmbeddedAssets; a->name; ++a) {
    if (name == a->name) return {reinterpret_cast<const char*>(a->data), a->size};
  }
  return {};
}

}  // namespace tarro
