#include "update/transfer/delta.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "platform/fs.h"
#include "update/transfer/kept_indexes.h"

namespace tarro {

namespace {

// Cuts a local file as the release builder would, into an index of it.
Result<ChunkIndex> chunkFile(const std::string& path, const ChunkParams& params,
                             const Context& ctx) {
  auto in = File::openReadNoFollow(path);
  if (!in) return fail(in.error());
  ChunkIndex index{params, 0, {}};
  Error e = chunkStream(
      [&](void* buffer, size_t size) -> Result<size_t> {
        if (Error stopped = ctx.err()) return fail(stopped);
        return in->read(buffer, size);
      },
      params,
      [&](std::string_view chunk) {
        index.chunks.push_back({static_cast<uint32_t>(chunk.size()), chunkDigest(chunk)});
        index.fileSize += static_cast<int64_t>(chunk.size());
        return Error();
      });
  if (e) return fail(e);
  return index;
}

}  // namespace

// A linear search, run once per added file but once per entry in merge. Numbers are positions in
// files_, so entries stay valid only while that list is append-only.
uint32_t LocalChunks::fileNumber(const std::string& path) {
  auto it = std::find(files_.begin(), files_.end(), path);
  if (it != files_.end()) return static_cast<uint32_t>(it - files_.begin());
  files_.push_back(path);
  return static_cast<uint32_t>(files_.size() - 1);
}

void LocalChunks::add(const std::string& path, const ChunkIndex& index) {
  if (!covers(path, index.params)) cuts_.emplace_back(path, index.params);
  const uint32_t file = fileNumber(path);
  chunks_.reserve(chunks_.size() + index.chunks.size());
  int64_t offset = 0;
  for (const ChunkEntry& c : index.chunks) {
    Entry e{{}, c.size, file, offset};
    c.digest.copy(e.digest.data(), e.digest.size());
    chunks_.push_back(e);
    offset += c.size;
  }
  sorted_ = false;
}

bool LocalChunks::covers(const std::string& path, const ChunkParams& params) const {
  return std::find(cuts_.begin(), cuts_.end(), std::pair(path, params)) != cuts_.end();
}

void LocalChunks::merge(LocalChunks&& other) {
  chunks_.reserve(chunks_.size() + other.chunks_.size());
  for (Entry e : other.chunks_) {
    // File numbers mean something only within their own object: the other's file 0 may be number 3
    // here.
    e.file = fileNumber(other.files_[e.file]);
    chunks_.push_back(e);
  }
  sorted_ = false;
  for (auto& cut : other.cuts_) {
    if (!covers(cut.first, cut.second)) cuts_.push_back(std::move(cut));
  }
}

std::optional<ChunkSource> LocalChunks::find(std::string_view digest, uint32_t size) const {
  auto less = [](const Entry& a, const Entry& b) {
    return std::tie(a.digest, a.size) < std::tie(b.digest, b.size);
  };
  if (!sorted_) {
    std::stable_sort(chunks_.begin(), chunks_.end(), less);
    sorted_ = true;
  }
  Entry key{{}, size, 0, 0};
  if (digest.size() != key.digest.size()) return std::nullopt;
  digest.copy(key.digest.data(), key.digest.size());
  auto it = std::lower_bound(chunks_.begin(), chunks_.end(), key, less);
  if (it == chunks_.end() || it->digest != key.digest || it->size != size) return std::nullopt;
  return ChunkSource{it->file, it->offset};
}

PatchPlan planPatch(const ChunkIndex& target, const LocalChunks& local, int64_t mergeGap) {
  PatchPlan plan;
  plan.files = local.files();
  int64_t offset = 0;
  for (const ChunkEntry& c : target.chunks) {
    PatchStep step{offset, c.size, c.digest, std::nullopt};
    if (auto source = local.find(c.digest, c.size)) {
      step.local = source;
      plan.localBytes += c.size;
    } else {
      plan.fetchBytes += c.size;
      size_t at = plan.steps.size();
      if (!plan.fetches.empty() && plan.fetches.back().endStep == at) {
        plan.fetches.back().endStep = at + 1;
        plan.fetches.back().last = offset + c.size - 1;
      } else if (!plan.fetches.empty() && offset - plan.fetches.back().last - 1 <= mergeGap) {
        // The local chunks since the last range cost less than a request:
        // they come with this one.
        FetchRange& before = plan.fetches.back();
        for (size_t i = before.endStep; i < at; ++i) plan.steps[i].local.reset();
        const int64_t gap = offset - before.last - 1;
        plan.localBytes -= gap;
        plan.fetchBytes += gap;
        before.endStep = at + 1;
        before.last = offset + c.size - 1;
      } else {
        plan.fetches.push_back({at, at + 1, offset, offset + c.size - 1});
      }
    }
    plan.steps.push_back(std::move(step));
    offset += c.size;
  }
  return plan;
}

PatchPlan splitFetches(PatchPlan plan, int64_t piece) {
  std::vector<FetchRange> split;
  for (const FetchRange& range : plan.fetches) {
    // Starts empty, with last just before first; the size test skips an empty part, so an
    // oversized chunk still gets in.
    FetchRange part{range.firstStep, range.firstStep, range.first, range.first - 1};
    for (size_t i = range.firstStep; i < range.endStep; ++i) {
      const PatchStep& s = plan.steps[i];
      // With a piece of 100, chunks of 60, 30 and 50 from offset 0 give 0-89 and 90-139, as the
      // third would reach 140.
      if (part.endStep > part.firstStep && s.offset + s.size - part.first > piece) {
        split.push_back(part);
        part = {i, i, s.offset, s.offset - 1};
      }
      part.endStep = i + 1;
      part.last = s.offset + s.size - 1;
    }
    split.push_back(part);
  }
  plan.fetches = std::move(split);
  return plan;
}

bool worthPatching(const PatchPlan& plan) {
  // Two ranges need more than 65536 local bytes; with no ranges, one local byte is enough.
  return plan.localBytes > static_cast<int64_t>(plan.fetches.size()) * kRangeRequestCost;
}

LocalChunks localChunks(const InstallLayout& layout, const std::vector<LocalFile>& files,
                        const Context& ctx) {
  LocalChunks local;
  for (const LocalFile& file : files) {
    if (file.kept) {
      auto index = loadKeptIndex(layout, *file.kept);
      if (index && index->fileSize == file.size) local.add(file.path, *index);
    } else if (file.cutWith) {
      if (auto index = chunkFile(file.path, *file.cutWith, ctx)) local.add(file.path, *index);
    }
  }
  return local;
}

}  // namespace tarro
