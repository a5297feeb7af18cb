#pragma once
// Patching a file from the chunks it shares with the installed build: the
// new file's chunk index says which chunks it is made of; chunks whose digest
// the installed build already holds (anywhere in any of its files) are read
// from there and checked, the rest are fetched with byte ranges of the
// asset's own URL and checked before they are written. The file is assembled
// in its partial download file, so an interrupted patch resumes, and the
// whole-file digest of the manifest is checked at the end as for any
// download. Anything that does not add up falls back to fetching the file
// whole; a chunk or an index is never trusted on the way.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "platform/fs.h"
#include "update/release/release.h"
#include "update/transfer/chunk_index.h"
#include "update/transfer/fetcher.h"
#include "update/transfer/install_layout.h"
#include "update/transfer/progress.h"

namespace tarro {

// Where a chunk's bytes lie in the installed build: a file by its number in
// the plan's (or the LocalChunks') list of files, and the offset in it.
struct ChunkSource {
  uint32_t file = 0;
  int64_t offset = 0;
};

// Every chunk of the installed build's indexed files by digest and size,
// with the first place that holds it. A build of tens of gigabytes has
// millions of chunks, so each is kept in 32 bytes (its digest, size, file
// number and offset) in one array sorted once, not as a node with its path.
class LocalChunks {
 public:
  void add(const std::string& path, const ChunkIndex& index);
  // Sorts on the first call after an add or merge: one thread at a time.
  // A chunk of the same digest but another size is not the chunk: read
  // with the new size it would run past its place, or past its file.
  std::optional<ChunkSource> find(std::string_view digest, uint32_t size) const;
  const std::vector<std::string>& files() const { return files_; }
  bool empty() const { return chunks_.empty(); }
  // Whether the file at `path` was added cut with these sizes: chunks of a
  // file cut with other sizes end elsewhere and match almost nothing.
  bool covers(const std::string& path, const ChunkParams& params) const;
  // Adds what `other` holds; a chunk already here keeps its place.
  void merge(LocalChunks&& other);

 private:
  struct Entry {
    std::array<char, chunkDigestSize> digest;
    uint32_t size;
    uint32_t file;
    int64_t offset;
  };
  static_assert(sizeof(Entry) == 32);
  uint32_t fileNumber(const std::string& path);

  // In the order added until sorted; a stable sort keeps the first place of
  // a digest first.
  mutable std::vector<Entry> chunks_;
  mutable bool sorted_ = true;
  std::vector<std::string> files_;
  std::vector<std::pair<std::string, ChunkParams>> cuts_;
};

struct PatchStep {
  int64_t offset = 0;  // in the new file
  uint32_t size = 0;
  std::string digest;  // as in the chunk index
  std::optional<ChunkSource> local;
};

// One request: chunks [firstStep, endStep) of the plan, all fetched, and
// contiguous in the new file.
struct FetchRange {
  size_t firstStep = 0;
  size_t endStep = 0;
  int64_t first = 0;  // byte offsets in the new file, inclusive
  int64_t last = 0;
};

struct PatchPlan {
  std::vector<std::string> files;  // the installed files local chunks come from
  // For each of `files`, that file as this run's full check of the installed
  // build found it (id 0: not checked). While it is still exactly that file
  // its chunks are copied without hashing each again: the check has just
  // read all of it, and the new file's whole digest still decides. A file
  // written since is checked chunk by chunk.
  std::vector<FileInfo> proven;
  std::vector<PatchStep> steps;
  std::vector<FetchRange> fetches;
  int64_t fetchBytes = 0;
  int64_t localBytes = 0;
};

// What one more range request costs, in bytes of line: each range waits a
// round trip before its first byte (20 ms at 12.5 Mbit/s is 32 KiB, and
// lines are faster and round trips longer more often than not). Local runs
// shorter than this between two ranges are fetched with them, and a patch
// that saves less than this per range is not worth its requests.
inline constexpr int64_t kRangeRequestCost = 32 * 1024;

// Chunks found locally are read; runs of chunks to fetch that touch in the
// new file become one range each, and ranges apart by at most `mergeGap`
// bytes of local chunks become one, those chunks fetched with them.
PatchPlan planPatch(const ChunkIndex& target, const LocalChunks& local,
                    int64_t mergeGap = kRangeRequestCost);

// A large file is cut, when several hosts serve the release, into ranges
// of about this size, so that each host sends its share at the same time:
// at 50 Mbit/s a 20 ms round trip is 3 % of one such range, and two of
// them in flight fit the room the fetching may run ahead of the assembly.
inline constexpr int64_t kSpreadPiece = 4 << 20;

// The plan with its fetched ranges cut at chunk edges into ranges of at
// most `piece` bytes (a longer chunk is a range of its own).
PatchPlan splitFetches(PatchPlan plan, int64_t piece);

// Whether a plan saves more than its requests cost: too little found locally
// and the file comes whole, in one request.
bool worthPatching(const PatchPlan& plan);

// A file on this computer whose chunks a patch may read. Its chunks come
// from its kept index when `kept` names one that covers `size` bytes (the
// installed build), or else from cutting the file here as the release
// builder would, with `cutWith` (the running launcher, which has no kept
// index). A file with neither adds nothing.
struct LocalFile {
  std::string path;
  const ChunkIndexRef* kept = nullptr;
  int64_t size = 0;
  std::optional<ChunkParams> cutWith;
};

// Every chunk of the files that can be had; a file that cannot is left out.
// Cutting reads the whole file: the context ends it early.
LocalChunks localChunks(const InstallLayout& layout, const std::vector<LocalFile>& files,
                        const Context& ctx = Context());

// What a patch costs: bytes that cross the network, requests made, bytes
// read from the installed build.
struct PatchStats {
  int64_t fetched = 0;
  int64_t requests = 0;
  int64_t localRead = 0;
};

// Called with the bytes fetched so far and those read locally so far.
using PatchProgress = std::function<void(int64_t fetched, int64_t local)>;

// How a patch ended, which decides what the caller does next.
enum class PatchEnd {
  patched,      // the file is in `partPath`, its whole-file digest checked
  wholeFile,    // the patch cannot be trusted or used (a damaged chunk, a
                // server without ranges): fetch the file whole instead
  resumeLater,  // cut off (the line, a cancel) or the server having a bad
                // moment: the chunks assembled stay for the next attempt
  failed,       // the new file could not be written or moved into place (a
                // full disk): fetching it whole would fail the same way
};

struct PatchResult {
  PatchEnd end = PatchEnd::patched;
  Error error;  // why, for every end but patched
};

// Assembles the file in `partPath` by the plan and checks the whole-file
// digest. A server that answers a range with the whole file (200) has that
// body taken as the file, from its first byte; nothing is spliced.
// `count`, when given, learns that the file under way needs the whole
// asset's bytes once such an answer arrives.
PatchResult assemblePatch(const Fetcher& from, const Context& ctx, const PatchPlan& plan,
                          const Asset& asset, const std::string& partPath,
                          const PatchProgress& progress, PatchStats& stats,
                          TransferCount* count = nullptr);

}  // namespace tarro
