#pragma once
// Placing builds: the install room's part of the updater. A build is
// assembled privately, checked, probed and only then switched to; the
// install state says which build is active and which one came before.
//
// The install room owns the install root's folders and state, the install
// transaction (install.cpp, where a build is switched), the full check of a
// build, the choice between a patch and the whole file, and the launcher's
// own self-update. It uses the transfer and release rooms; it never starts
// the game itself, but takes a probe to run before a switch.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "platform/fs.h"
#include "update/install/build_check.h"
#include "update/release/release.h"
#include "update/transfer/download.h"

namespace tarro {

using ProbeFunc = std::function<Error(const std::string& entryPath)>;

struct InstallState {
  std::string Active;
  std::string Previous;
  int64_t Generation = 0;
  std::string Failed;
  template <class V>
  void fields(V& v) {
    v("active", Active);
    v("previous", Previous, json::omitEmpty);
    v("generation", Generation);
    v("failed", Failed, json::omitEmpty);
  }
};

// One file of a build that has just passed the full check, as it was then.
struct VerifiedFile {
  std::string sha256;
  int64_t size = 0;
  FileInfo seen;  // size and modification time when its bytes were read
};

// A build that has just passed the full check: which one, what to start, and
// its files by release path, so that a later step of the same run can take a
// file that provably has not changed since without reading it again.
struct VerifiedBuild {
  std::string identity;
  std::string entry;
  std::map<std::string, VerifiedFile> files;
};

struct Installer : Downloader {
  ProbeFunc Probe;

  // ---- install store ----
  InstallState state() const;
  Error writeState(const InstallState& s) const;
  std::string versionDir(std::string_view identity) const;

  // ---- install transaction ----
  // The check's context ends it early with its error (never a verdict).
  Result<std::string> verifiedVersion(std::string_view identity,
                                      const BuildCheck& check = {}) const;
  Result<VerifiedBuild> checkedVersion(std::string_view identity,
                                       const BuildCheck& check = {}) const;
  // The build to launch, checked with its progress reported as verifying.
  // A cancelled check ends with the context's error and changes nothing.
  Result<VerifiedBuild> currentBuild(const Context& ctx = Context()) const;
  Result<std::string> current() const;
  std::string installedVersion() const;
  // `verified` is the build that currentBuild found intact earlier in the
  // same run: installing it again does not read it all once more, and a new
  // build takes its unchanged files from it without reading them first.
  Result<std::string> install(const Context& ctx, std::string_view manifest, const Release& release,
                              const VerifiedBuild* verified = nullptr) const;
  // Removes the version folders that are neither active nor previous and
  // hold nothing but their build. A cancelled clean-up stops between files;
  // the next install finishes what it left.
  void cleanVersions(const Context& ctx = Context()) const;

 private:
  // install() with its reports already passing through the transfer's bar.
  Result<std::string> transact(const Context& ctx, std::string_view manifest,
                               const Release& release, const VerifiedBuild* verified) const;
};

}  // namespace tarro
