#include "update/transfer/kept_indexes.h"

#include <set>

#include "platform/fs.h"
#include "platform/fs_tree.h"
#include "update/release/crypto.h"
#include "update/transfer/atomic_file.h"

namespace tarro {

namespace {

// Reads a body to its end into `out`, at most `limit` bytes.
Result<std::string> readBody(HttpBody& body, int64_t limit) {
  std::string out;
  char buffer[64 * 1024];
  for (;;) {
    auto n = body.read(buffer, sizeof buffer);
    if (!n) return fail(n.error());
    if (*n == 0) return out;
    if (static_cast<int64_t>(out.size() + *n) > limit) {
      return fail(Error("chunk index checksum mismatch").byHost());
    }
    out.append(buffer, *n);
  }
}

}  // namespace

Result<ChunkIndex> loadKeptIndex(const InstallLayout& layout, const ChunkIndexRef& ref) {
  auto bytes = readFile(layout.chunkIndex(ref.SHA256));
  if (!bytes) return fail(bytes.error());
  if (static_cast<int64_t>(bytes->size()) != ref.Size || sha256Hex(*bytes) != ref.SHA256) {
    return fail("chunk index checksum mismatch");
  }
  return decodeChunkIndex(*bytes);
}

namespace {

Result<ChunkIndex> fetchIndex(const Fetcher& from, const InstallLayout& layout, const Context& ctx,
                              const Asset& asset) {
  if (!asset.ChunkIndex) return fail("no chunk index");
  if (auto kept = loadKeptIndex(layout, *asset.ChunkIndex)) return kept;
  Asset where = asset;
  where.URL = chunkIndexURL(asset);
  if (auto url = from.source.assetURL(where); !url) return fail(url.error());
  Result<ChunkIndex> index = fail("no chunk index");
  Error e = from.eachHost(where.URL, [&](const std::string& url, const std::string&) -> Error {
    auto response = from.client().send(ctx, HttpRequest{url});
    if (!response) return response.error();
    // A server having a bad moment is as passing as a cut line.
    if (const int status = response->status; status >= 500 || status == 408 || status == 429) {
      return Error("GET " + url + ": HTTP " + std::to_string(status), ErrorKind::net)
          .quoting(url)
          .byHost();
    }
    if (response->status != 200) return Error("chunk index response mismatch").byHost();
    auto bytes = readBody(*response->body, asset.ChunkIndex->Size);
    if (!bytes) return bytes.error();
    if (static_cast<int64_t>(bytes->size()) != asset.ChunkIndex->Size ||
        sha256Hex(*bytes) != asset.ChunkIndex->SHA256) {
      return Error("chunk index checksum mismatch").byHost();
    }
    // From here on the bytes are the ones the release signed: an index this
    // launcher cannot read (a later format) is every host's alike, and the
    // file comes whole instead.
    index = readChunkIndex(*bytes, asset.Size);
    if (!index) return index.error();
    return atomicBytes(layout.chunkIndex(asset.ChunkIndex->SHA256), *bytes);
  });
  if (e) return fail(e);
  return index;
}

// `named` is the file or folder `what` names, if any.
void log(const Fetcher& from, const std::string& what, const Error& e,
         std::string_view named = {}) {
  from.logLine(Error(what + ": " + e.message()).quoting(named).repeating(e));
}

}  // namespace

Result<ChunkIndex> fetchChunkIndex(const Fetcher& from, const InstallLayout& layout,
                                   const Context& ctx, const Asset& asset,
                                   std::string_view consequence) {
  auto index = fetchIndex(from, layout, ctx, asset);
  if (!index) log(from, asset.Path + ": " + std::string(consequence), index.error(), asset.Path);
  return index;
}

void keepAndPruneIndexes(const Fetcher& from, const InstallLayout& layout, const Context& ctx,
                         const Release* active, const std::vector<const Release*>& wanted) {
  if (active) {
    for (const Asset& file : active->Game.Files) {
      // Without its index the next update fetches this file whole: worth
      // a line, never a reason to fail an install that is already done.
      if (file.ChunkIndex) (void)fetchChunkIndex(from, layout, ctx, file, "chunk index not kept");
    }
  }
  std::set<std::string> names;
  for (const Release* r : wanted) {
    for (const Asset& a : r->Game.Files) {
      if (a.ChunkIndex) names.insert(a.ChunkIndex->SHA256);
    }
    if (r->Launcher.ChunkIndex) names.insert(r->Launcher.ChunkIndex->SHA256);
  }
  const std::string dir = layout.chunkIndexes();
  auto there = lookupPath(dir);
  if (!there || there->kind == FileKind::none) return;  // nothing kept yet
  auto entries = listDir(dir);
  if (!entries) return log(from, "chunk indexes not pruned", entries.error());
  for (const DirEntry& entry : *entries) {
    if (names.contains(entry.name)) continue;
    if (Error e = removeTree(joinPath(dir, entry.name))) {
      log(from, entry.name + ": chunk index not removed", e, entry.name);
    }
  }
}

}  // namespace tarro
