#pragma once
// Launcher self-update. The running launcher stages the release's launcher
// executable under <root>\self\<sha256>\ and starts it as a helper; the
// helper checks itself and its parent, says it is ready, waits for the
// launcher to exit, swaps the executable and starts the new one. A build
// whose swap failed is remembered in self-failed.json and not tried again.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/build_settings.h"
#include "base/context.h"
#include "base/error.h"
#include "update/release/json.h"
#include "update/release/release.h"
#include "update/transfer/fetcher.h"
#include "update/transfer/install_layout.h"
#include "update/transfer/progress.h"

namespace tarro {
// How long the launcher waits for the helper's handshake, and how long the
// helper then waits for the launcher to exit.
inline constexpr std::chrono::seconds helperReadyLimit{10};
inline constexpr std::chrono::seconds launcherExitLimit{30};

// self-failed.json: the launcher build whose swap failed.
struct SelfFailed {
  std::string SHA256;
  template <class V>
  void fields(V& v) {
    v("sha256", SHA256);
  }
};

// The handshake file "ready-<parent pid>.json" in the staging folder.
struct SelfHandshake {
  int64_t Parent = 0;
  template <class V>
  void fields(V& v) {
    v("parent", Parent);
  }
};

// True when the launcher at `selfPath` is not the release's launcher and
// that launcher build has not failed to install before. The version texts
// play no part: only the bytes of the executable count.
bool selfUpdateDue(const InstallLayout& layout, const Release& release,
                   const std::string& selfPath);

// Downloads the release's launcher to <root>\self\<sha256>\TarroMerundLauncher.exe
// (unless an intact copy is already there) and writes the signed manifest
// beside it as release.json. Returns the staged executable's path. A
// cancelled download keeps its bytes for the next attempt, and the helper
// is only ever started on a copy that verified.
[[nodiscard]] Result<std::string> prepareSelf(const Fetcher& from, const InstallLayout& layout,
                                              const ProgressReports& reports,
                                              std::string_view manifest, const Release& release,
                                              const Context& ctx = Context());

// Starts the staged executable as the hidden helper that is to replace
// `target` (the running launcher's path) and waits up to `limit` for its
// handshake. No error means the helper is ready and the launcher must exit
// now; otherwise "launcher update helper did not become ready" (the helper
// is then killed) or the start error. A cancelled `ctx` (the launcher is
// closing) ends the wait at once: the helper is killed before it can swap
// anything, and the context's error is returned.
//
// Until the handshake the helper is ours: should this process end first,
// however it ends, the helper ends with it (on Windows) instead of swapping
// the executable and starting the launcher the player just closed. Where
// the system does not let us hold it so, `log` is told.
Error startSelf(const std::string& staged, const std::string& target,
                std::chrono::milliseconds limit = helperReadyLimit, const Context& ctx = Context(),
                const std::function<void(const Error&)>& log = {});

// The helper: everything from the checks to the start of the new launcher,
// with `selfPath` as the helper's own executable. Check failures leave every
// file alone; a failure after the launcher has exited restores the old
// executable, records the build in self-failed.json and restarts the old
// launcher.
Error applySelfAt(const std::string& selfPath, int64_t parentPid, const std::string& target,
                  const BuildSettings& settings);

namespace detail {

// True once the file at `path` holds a handshake from a helper started by
// `parentPid`: a JSON object of integers whose "parent" is that id. Anything
// else, a missing or unreadable file included, is no handshake yet.
bool handshakeArrived(const std::string& path, int64_t parentPid);

// startSelf, returning the helper's process id on success.
[[nodiscard]] Result<int64_t> startSelfHelper(const std::string& staged, const std::string& target,
                                              std::chrono::milliseconds limit,
                                              const Context& ctx = Context(),
                                              const std::function<void(const Error&)>& log = {});

// The steps of the swap that can fail on their own, and the handshake
// before them. Tests make each fail to show what the recovery leaves
// behind, or hold the helper there.
enum class SelfStep { copy, keepPrevious, moveIntoPlace, restore, start, handshake };
using SelfFault = std::function<Error(SelfStep)>;

struct ApplyOptions {
  std::chrono::milliseconds exitLimit = launcherExitLimit;
  // Consulted before each step; an error it returns stands in for the
  // step's own failure.
  SelfFault fault;
};

Error applySelfAt(const std::string& selfPath, int64_t parentPid, const std::string& target,
                  const BuildSettings& settings, const ApplyOptions& options);

}  // namespace detail

}  // namespace tarro
