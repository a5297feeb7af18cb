/*
 * Resolves the install root, hashes files, checks them against a release's assets, and loads and
 * saves the state record. Every file hash runs through one block-wise loop; hashFile runs it
 * unwatched, while checkFile passes on a watch that can stop it or follow its progress. validFile
 * reduces checkFile's verdict to yes or no.
 */
#include "update/install/store.h"

#include <memory>

#include "base/codec.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "update/release/crypto.h"

namespace tarro {

namespace {

constexpr size_t hashBufferSize = 256 * 1024;

// An empty digest when the watch stopped the loop.
Result<std::string> hashOpenFile(File& file, const detail::HashWatch& watch = {}) {
  // The buffer starts uninitialised, so only the first *n bytes of it may be hashed. With full
  // reads a 600 KiB file goes in as 256, 256 and 88 KiB, and a read of 0 ends the loop.
  auto buffer = std::make_unique_for_overwrite<char[]>(hashBufferSize);
  Sha256 sha;
  for (;;) {
    if (watch.stop && watch.stop->load(std::memory_order_relaxed)) return std::string();
    if (watch.ctx && watch.ctx->done()) return std::string();
    auto n = file.read(buffer.get(), hashBufferSize);
    if (!n) return fail(n.error());
    if (*n == 0) break;
    sha.update(buffer.get(), *n);
    if (watch.hashed) watch.hashed->fetch_add(static_cast<int64_t>(*n), std::memory_order_relaxed);
  }
  return sha.hexDigest();
}

}  // namespace

Result<std::string> installRoot() {
  std::string base = environmentValue("LOCALAPPDATA");
  if (base.empty()) return fail("LOCALAPPDATA is unavailable");
  return joinPath(joinPath(base, "TarroMerund"), "Launcher");
}

Result<std::string> hashFile(const std::string& path) {
  auto file = File::openRead(path);
  if (!file) return fail(file.error());
  return hashOpenFile(*file);
}

namespace detail {

FileVerdict checkFile(const std::string& path, const Asset& asset, const HashWatch& watch,
                      FileInfo* seen, const FileInfo* known) {
  // Everything is asked of the one open handle, so the file that passed the
  // kind and size tests is the file that gets hashed.
  auto file = File::openReadNoFollow(path);
  if (!file) return FileVerdict::differs;
  auto info = file->info();
  if (!info || info->kind != FileKind::regular || info->size != asset.Size) {
    return FileVerdict::differs;
  }
  // Filled before the verdict, so a caller also has it after a digest mismatch or a stop; a failed
  // open, kind or size test leaves it untouched.
  if (seen) *seen = *info;
  // An id of 0 never counts as a match, so such a file is hashed in full.
  if (known && known->id != 0 && info->sameAs(*known)) return FileVerdict::exact;
  auto digest = hashOpenFile(*file, watch);
  if (!digest) return FileVerdict::differs;
  // Must come before the comparison, or a stopped check would pass for a differing file. A
  // finished hash is never empty, even for a file of 0 bytes.
  if (digest->empty()) return FileVerdict::stopped;
  return *digest == asset.SHA256 ? FileVerdict::exact : FileVerdict::differs;
}

}  // namespace detail

bool validFile(const std::string& path, const Asset& asset) {
  return detail::checkFile(path, asset, {}) == detail::FileVerdict::exact;
}

std::string gameID(const Release& release) { return sha256Hex(json::encodeCompact(release.Game)); }

int64_t InstallState::generationOf(std::string_view channel) const {
  if (channel == stableChannel) return Generation;
  auto it = Generations.find(std::string(channel));
  return it == Generations.end() ? 0 : it->second;
}

// Stores whatever it is given, lower values included; callers compare with generationOf first if
// order matters.
void InstallState::setGeneration(std::string_view channel, int64_t generation) {
  if (channel == stableChannel) {
    Generation = generation;
  } else {
    Generations[std::string(channel)] = generation;
  }
}

InstallState readState(const InstallLayout& layout) {
  InstallState s;
  if (auto bytes = readFile(layout.stateFile())) {
    // A malformed file keeps whatever could be decoded.
    (void)json::decodeInto(*bytes, s);
  }
  if (!isDigest(s.Active)) s.Active.clear();
  if (!isDigest(s.Previous)) s.Previous.clear();
  return s;
}

Error writeState(const InstallLayout& layout, const InstallState& s) {
  return atomicJSON(layout.stateFile(), s);
}

}  // namespace tarro
