/*
 * Builds the paths under the install root by joining fixed names, digests and numbers to it.
 * Nested paths go through the method of their parent folder, as stagedLauncher() does through
 * selfDir(), so a folder's name is written in one place. The static methods need no root and work
 * on the path or name passed in.
 */
#include "update/transfer/install_layout.h"

#include "platform/fs.h"
#include "update/release/release.h"

namespace tarro {

namespace {

constexpr std::string_view validatorSuffix = ".validator";
constexpr std::string_view stagingPrefix = ".install-";

}  // namespace

std::string InstallLayout::stateFile() const { return joinPath(root_, "state.json"); }

std::string InstallLayout::gameProcessFile() const { return joinPath(root_, "game-process.json"); }

std::string InstallLayout::selfFailedFile() const { return joinPath(root_, "self-failed.json"); }

std::string InstallLayout::installIDFile() const { return joinPath(root_, "install-id.json"); }

std::string InstallLayout::versions() const { return joinPath(root_, "versions"); }

std::string InstallLayout::versionDir(std::string_view identity) const {
  return joinPath(versions(), identity);
}

std::string InstallLayout::manifestIn(const std::string& buildDir) {
  return joinPath(buildDir, buildManifestName);
}

std::string InstallLayout::partials() const { return joinPath(root_, "partial"); }

std::string InstallLayout::partial(std::string_view sha256) const {
  return joinPath(partials(), sha256);
}

// Appends to the string instead of joining a path, so the validator lies beside its partial file.
std::string InstallLayout::validatorOf(const std::string& partial) {
  return partial + std::string(validatorSuffix);
}

std::string InstallLayout::chunkIndexes() const { return joinPath(root_, "chunks"); }

// The bare digest is the whole name: keepAndPruneIndexes removes entries whose name is not a
// wanted digest, so a suffix added here would get the wanted indexes pruned too.
std::string InstallLayout::chunkIndex(std::string_view sha256) const {
  return joinPath(chunkIndexes(), sha256);
}

std::string InstallLayout::selfDir(std::string_view sha256) const {
  return joinPath(joinPath(root_, "self"), sha256);
}

std::string InstallLayout::stagedLauncher(std::string_view sha256) const {
  return joinPath(selfDir(sha256), stagedLauncherName);
}

// Parent process 4120 gets ready-4120.json, so different parents do not share a file.
std::string InstallLayout::handshakeIn(const std::string& selfDir, int64_t parentPid) {
  return joinPath(selfDir, "ready-" + std::to_string(parentPid) + ".json");
}

std::string InstallLayout::quarantine() const { return joinPath(root_, "quarantine"); }

std::string InstallLayout::discard() const { return joinPath(root_, ".discard"); }

std::string InstallLayout::staging(uint64_t number) const {
  return joinPath(root_, std::string(stagingPrefix) + std::to_string(number));
}

// Expects a bare entry name such as .install-3; a full path begins with the root and would not
// match.
bool InstallLayout::isStaging(std::string_view name) { return name.starts_with(stagingPrefix); }

}  // namespace tarro
