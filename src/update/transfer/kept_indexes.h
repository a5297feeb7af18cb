#pragma once
// The chunk indexes the launcher keeps in the install root, one file per
// index named by its digest, so the next update can patch from the build
// it placed. Everything that fetches, keeps or prunes them is here; a
// failure never stops an update (it only means a file comes whole next
// time), and each one is logged through the downloader's Log.
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "update/release/release.h"
#include "update/transfer/chunk_index.h"

namespace tarro {

struct Downloader;

// Where the launcher keeps a chunk index, named by its digest.
std::string keptIndexPath(const std::string& root, std::string_view sha256);

// The kept index, read and checked against the digest and size that name it:
// "chunk index checksum mismatch" when it does not match, a file error when
// it is not there.
Result<ChunkIndex> loadKeptIndex(const std::string& root, const ChunkIndexRef& ref);

// The asset's index: the kept one, or else fetched from beside the asset,
// checked and kept. A failure is logged as "<path>: <consequence>: <reason>"
// and returned.
Result<ChunkIndex> fetchChunkIndex(const Downloader& u, const Context& ctx, const Asset& asset,
                                   std::string_view consequence = "patch not used");

// Keeps the index of every indexed file of `active` (fetched when missing)
// and then removes the kept indexes that none of `wanted` names.
void keepAndPruneIndexes(const Downloader& u, const Context& ctx, const Release* active,
                         const std::vector<const Release*>& wanted);

}  // namespace tarro
