#pragma once
// The publisher's release news (--make-release --news FILE): one JSON
// object with a list of items per language code,
//
//   {"en": [{"title": "Patch 1.2", "text": "New maps."}],
//    "de": [{"title": "Patch 1.2", "text": "Neue Karten."}]}
//
// read by the manifest's own reading rules and held to its news rules, so
// that every item published is one a launcher shows: a launcher drops a
// release's news whole when they are broken.
#include <string>
#include <string_view>

#include "base/error.h"
#include "update/release/release.h"

namespace tarro {

Result<ReleaseNews> readNewsFile(const std::string& path);
// The same for the file's content; `path` only names it in errors.
Result<ReleaseNews> decodeNewsFile(std::string_view data, const std::string& path);

}  // namespace tarro
