// The patch planner: the chunk index of a new file against the kept
// indexes of an installed build's files, as the install plans a patch. The
// plan must rebuild the new file exactly, read only chunks the installed
// files hold where their indexes put them, and fetch whole ranges of the
// new file; cut for several hosts, the same chunks in smaller ranges.
//
// Input: the merge gap (u16, in 8-byte units) and the split piece (u16 + 1,
// in 16-byte units), then records of a name byte, a u16 length and that many
// bytes of an index; the first record is the new file's index, the others
// the installed files' (the name byte picks the file). Integers
// little-endian. The seeds are indexes --make-release wrote for a small
// build and for the same build edited.
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "fuzz_support.h"
#include "update/transfer/delta.h"

using namespace tarro;

namespace {

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool has(size_t n) const { return data_.size() - at_ >= n; }
  uint64_t number(int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes && at_ < data_.size(); ++i, ++at_) {
      v |= uint64_t{static_cast<uint8_t>(data_[at_])} << (8 * i);
    }
    return v;
  }
  std::string_view bytes(size_t n) {
    std::string_view out = data_.substr(at_, n);
    at_ += out.size();
    return out;
  }

 private:
  std::string_view data_;
  size_t at_ = 0;
};

// A chunk as an index places it in its file.
using Placed = std::tuple<int64_t, uint32_t, std::string>;  // offset, size, digest

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const names[] = {"TarroMerund.pck", "data/level.bin", "Žofia/日本.dat",
                                      "TarroMerund.exe"};
  Reader in(fuzz::text(data, size));
  if (!in.has(4)) return 0;
  const int64_t mergeGap = static_cast<int64_t>(in.number(2)) * 8;
  const int64_t piece = (static_cast<int64_t>(in.number(2)) + 1) * 16;

  std::optional<ChunkIndex> target;
  LocalChunks local;
  std::map<std::string, int64_t> fileSizes;
  std::map<std::string, std::set<Placed>> placed;
  std::set<std::pair<uint32_t, std::string>> held;  // size and digest of every local chunk
  while (in.has(3)) {
    const std::string name = names[in.number(1) % std::size(names)];
    auto index = decodeChunkIndex(in.bytes(in.number(2)));
    if (!index) continue;  // an index that does not decode is left out, as the install does
    if (!target) {
      target = std::move(*index);
      continue;
    }
    // A file's kept index and its cut with other sizes describe one file.
    auto [size, fresh] = fileSizes.emplace(name, index->fileSize);
    if (!fresh && size->second != index->fileSize) continue;
    local.add(name, *index);
    int64_t offset = 0;
    for (const ChunkEntry& c : index->chunks) {
      placed[name].emplace(offset, c.size, c.digest);
      held.emplace(c.size, c.digest);
      offset += c.size;
    }
  }
  if (!target) return 0;

  const PatchPlan plan = planPatch(*target, local, mergeGap);
  fuzz::require(plan.files == local.files(), "the plan names the installed files");
  fuzz::require(plan.steps.size() == target->chunks.size(), "one step per chunk");
  int64_t offset = 0, localBytes = 0, fetchBytes = 0;
  std::vector<bool> fetched(plan.steps.size(), false);
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    const PatchStep& s = plan.steps[i];
    const ChunkEntry& c = target->chunks[i];
    fuzz::require(s.offset == offset && s.size == c.size && s.digest == c.digest,
                  "steps rebuild the new file in order");
    offset += s.size;
    if (!s.local) {
      fetchBytes += s.size;
      continue;
    }
    localBytes += s.size;
    fuzz::require(s.local->file < plan.files.size(), "a local chunk names a planned file");
    if (s.local->file >= plan.files.size()) continue;
    const std::string& file = plan.files[s.local->file];
    fuzz::require(placed[file].contains({s.local->offset, s.size, s.digest}),
                  "a local chunk is read where its file's index holds it");
    fuzz::require(s.local->offset >= 0 && s.local->offset + s.size <= fileSizes[file],
                  "a local chunk lies inside its installed file");
  }
  fuzz::require(offset == target->fileSize, "the steps cover the new file");
  fuzz::require(plan.localBytes == localBytes && plan.fetchBytes == fetchBytes,
                "the plan's totals are its steps'");

  auto checkRanges = [&](const PatchPlan& p, const char* what) {
    std::vector<bool> seen(p.steps.size(), false);
    size_t after = 0;
    for (const FetchRange& r : p.fetches) {
      fuzz::require(r.firstStep >= after && r.firstStep < r.endStep && r.endStep <= p.steps.size(),
                    what);
      if (!(r.firstStep >= after && r.firstStep < r.endStep && r.endStep <= p.steps.size())) {
        return;
      }
      after = r.endStep;
      const PatchStep& first = p.steps[r.firstStep];
      const PatchStep& last = p.steps[r.endStep - 1];
      fuzz::require(r.first == first.offset && r.last == last.offset + last.size - 1,
                    "a range spans exactly its chunks");
      for (size_t i = r.firstStep; i < r.endStep; ++i) {
        fuzz::require(!p.steps[i].local, "a range holds fetched chunks only");
        seen[i] = true;
      }
    }
    for (size_t i = 0; i < p.steps.size(); ++i) {
      fuzz::require(seen[i] == !p.steps[i].local, "every fetched chunk is in one range");
    }
  };
  checkRanges(plan, "ranges in order, each of at least one chunk");
  for (size_t i = 0; i < plan.fetches.size(); ++i) {
    const FetchRange& r = plan.fetches[i];
    // Chunks between ranges are only fetched when a range needs them on
    // both sides; a range never starts or ends with a chunk the build holds.
    for (size_t step : {r.firstStep, r.endStep - 1}) {
      const PatchStep& s = plan.steps[step];
      fuzz::require(!held.contains({s.size, s.digest}), "a range ends on a missing chunk");
    }
    if (i > 0) {
      fuzz::require(r.first - plan.fetches[i - 1].last - 1 > mergeGap,
                    "ranges closer than the gap are one");
    }
  }
  (void)worthPatching(plan);

  const PatchPlan split = splitFetches(plan, piece);
  fuzz::require(split.fetchBytes == plan.fetchBytes && split.localBytes == plan.localBytes &&
                    split.steps.size() == plan.steps.size(),
                "splitting moves only the range edges");
  checkRanges(split, "split ranges in order, each of at least one chunk");
  for (const FetchRange& r : split.fetches) {
    fuzz::require(r.endStep - r.firstStep == 1 || r.last - r.first + 1 <= piece,
                  "a split range holds at most the piece, or one chunk");
  }
  return 0;
}
