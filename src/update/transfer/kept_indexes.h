#pragma once
// The chunk indexes the launcher keeps in the install root, one file per
// index named by its digest, so the next update can patch from the build
// it placed. Everything that fetches, keeps or prunes them is here; a
// failure never stops an update (it only means a file comes whole next
// time), and each one is logged through the fetcher's log.
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "update/release/release.h"
#include "update/transfer/chunk_index.h"
#include "update/transfer/fetcher.h"
#include "update/transfer/install_layout.h"

namespace tarro {

// The kept index, read and checked against the digest and size that name it:
// "chunk index checksum mismatch" when it does not match, a file error when
// it is not there.
Result<ChunkIndex> loadKeptIndex(const InstallLayout& layout, const ChunkIndexRef& ref);

// The asset's index: the kept one, or else fetched from beside the asset,
// checked and kept. A failure is logged as "<path>: <consequence>: <reason>"
// and returned.
Result<ChunkIndex> fetchChunkIndex(const Fetcher& from, const InstallLayout& layout,
                                   const Context& ctx, const Asset& asset,
                                   std::string_view consequence = "patch not used");

// Keeps the index of every indexed file of `active` (fetched when missing)
// and then removes the kept indexes that none of `wanted` names.
void keepAndPruneIndexes(const Fetcher& from, const InstallLayout& layout, const Context& ctx,
                         const Release* active, const std::vector<const Release*>& wanted);

}  // namespace tarro
