#include "ui/update_worker.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/process.h"
#include "ui/error_log.h"
#include "ui/live_threads.h"
#include "ui/news_cache.h"
#include "ui/reason.h"
#include "ui/ui_state.h"
#include "update/install/self_update.h"
#include "update/run/probe.h"

namespace tarro {

namespace {

// Runs whose thread has not finished yet.
struct UpdateRuns;
LiveThreads& liveRuns() { return liveThreads<UpdateRuns>(); }

// Launcher builds whose update failed in this process: later checks install
// the game without trying them again; the next start does.
std::mutex failedSelfMutex;
std::set<std::string> failedSelfBuilds;

// What one run works with: its own copy of the Updater, so a run that
// outlives the window never reads a destroyed one.
struct RunJob {
  Updater updater;
  WorkerHooks hooks;
  Context ctx;
};

// Guards the two below; never held together with uiMutex.
std::mutex workerMutex;
std::optional<WorkerHooks> installedHooks;
std::optional<Context> latestContext;

// The running launcher's path when a self-update is to replace it.
std::optional<std::string> launcherToReplace(const Updater& u, const WorkerHooks& hooks,
                                             const Release& release) {
  if (!hooks.selfPath || !hooks.selfUpdateDue || !hooks.prepareSelf || !hooks.startSelf) {
    return std::nullopt;
  }
  {
    std::lock_guard lock(failedSelfMutex);
    if (failedSelfBuilds.contains(release.Launcher.SHA256)) return std::nullopt;
  }
  // Without its own path the launcher has nothing to replace; the game
  // still gets its update.
  auto self = hooks.selfPath();
  if (!self || !hooks.selfUpdateDue(u, release, *self)) return std::nullopt;
  return *self;
}

// Steps 4 to 7 of a run: fetch, then hand over to a new launcher or install.
// `verified` is the build the run found intact at its start; `installation`
// follows the install; `handedOff` tells that the launcher must now close.
Error fetchAndApply(const Updater& u, const WorkerHooks& hooks, const Context& ctx,
                    const VerifiedBuild* verified, std::string& installation, bool& handedOff) {
  auto manifest = u.fetchManifest(ctx);
  if (!manifest) return manifest.error();
  const Release& release = manifest->release;
  {
    std::lock_guard lock(uiMutex);
    sharedState.checkedAt = now();
    sharedState.target = release.Game.Version;
    // A release without news leaves the shown news and the cache alone.
    if (release.News) {
      sharedState.news = std::make_shared<const ReleaseNews>(*release.News);
      sharedState.newsVersion = release.Game.Version;
      (void)writeNewsCache(u.Root, *release.News, release.Game.Version);
    }
  }

  if (auto target = launcherToReplace(u, hooks, release)) {
    {
      std::lock_guard lock(uiMutex);
      sharedState.progress.Phase = Phase::self;
    }
    Error failed;
    if (auto staged = hooks.prepareSelf(ctx, u, manifest->bytes, release); !staged) {
      failed = staged.error();
    } else {
      failed = hooks.startSelf(ctx, u, *staged, *target);
    }
    if (!failed) {
      handedOff = true;
      if (hooks.afterHandOff) hooks.afterHandOff();
      return Error();
    }
    // One launcher build that cannot take over (an antivirus holding the
    // helper, a bad asset) must not hold every game update back: the
    // failure is logged here, once, and the game is brought up to date.
    if (Error e = ctx.err()) return e;
    logErrorIn(u.Root, failed);
    {
      std::lock_guard lock(failedSelfMutex);
      failedSelfBuilds.insert(release.Launcher.SHA256);
    }
    std::lock_guard lock(uiMutex);
    sharedState.progress.Phase = Phase::checking;
  }

  auto entry = u.install(ctx, manifest->bytes, release, verified);
  if (!entry) {
    // The transaction may have touched state.json; only a fresh look could
    // tell what is startable now, and the player is better served by a retry.
    installation.clear();
    return entry.error();
  }
  installation = *entry;
  std::lock_guard lock(uiMutex);
  sharedState.version = release.Game.Version;
  return Error();
}

void updateRun(const Updater& u, const WorkerHooks& hooks, const Context& ctx) {
  // A game that runs (an earlier launcher started it) comes first: its
  // build is not read, repaired, switched or cleaned under it, and nothing
  // is fetched, since an install would pull files from under it. The game
  // may hold its files open without sharing or change them, so a check now
  // would prove nothing and could demote the build it runs from. The shown
  // version is the active build's, from the store's own record; the window
  // starts a full run once the game has gone.
  if (u.runningGame()) {
    const std::string installed = u.installedVersion();
    std::lock_guard lock(uiMutex);
    sharedState.running = true;
    sharedState.ready = false;
    sharedState.progress.Phase = Phase::running;
    sharedState.busy = false;
    if (!installed.empty()) sharedState.version = installed;
    return;
  }

  std::string installation;  // the startable build's entry, "" when there is none
  std::optional<VerifiedBuild> verified;
  std::string installed;
  if (auto build = u.currentBuild(ctx)) {
    installation = build->entry;
    verified = std::move(*build);
    installed = u.installedVersion();
  }
  {
    std::lock_guard lock(uiMutex);
    sharedState.ready = !installation.empty();
    if (!installed.empty()) sharedState.version = installed;
  }

  bool handedOff = false;
  Error failure;
  try {
    failure =
        fetchAndApply(u, hooks, ctx, verified ? &*verified : nullptr, installation, handedOff);
  } catch (const std::exception& e) {
    // Out of memory or threads: still a failure the player can retry, not a
    // run that never ends.
    failure = Error(std::string("update run failed: ") + e.what()).quoting(e.what());
  }

  // A run cancelled because the player closed the window (or the session
  // ends) did not fail: nothing of it belongs in the log.
  const bool closing = ctx.err().kind() == ErrorKind::canceled;
  std::lock_guard lock(uiMutex);
  if (!handedOff) {
    if (failure) {
      sharedState.ready = !installation.empty();
      settleFailure(failure, closing ? "" : u.Root);
    } else {
      sharedState.progress.Phase = Phase::ready;
      sharedState.ready = true;
    }
  }
  sharedState.busy = false;
}

}  // namespace

WorkerHooks defaultWorkerHooks(std::function<void()> afterHandOff) {
  WorkerHooks hooks;
  hooks.afterHandOff = std::move(afterHandOff);
  hooks.selfPath = [] { return selfExecutablePath(); };
  hooks.selfUpdateDue = [](const Updater& u, const Release& release, const std::string& self) {
    return selfUpdateDue(u, release, self);
  };
  hooks.prepareSelf = [](const Context& ctx, const Updater& u, std::string_view manifest,
                         const Release& release) { return prepareSelf(u, manifest, release, ctx); };
  hooks.startSelf = [](const Context& ctx, const Updater& u, const std::string& staged,
                       const std::string& target) {
    return startSelf(staged, target, helperReadyLimit, ctx, u.Log);
  };
  return hooks;
}

void setWorkerHooks(WorkerHooks hooks) {
  std::lock_guard lock(workerMutex);
  installedHooks = std::move(hooks);
}

bool checkUpdate(const Updater& updater) {
  {
    std::lock_guard lock(uiMutex);
    if (!sharedState.canRetry()) return false;
    sharedState.busy = true;
    sharedState.progress = Progress{};
    sharedState.reason.reset();
    smoothedSpeed = 0;
  }

  Context ctx;
  std::optional<Error> failure;
  {
    std::lock_guard lock(workerMutex);
    WorkerHooks hooks = installedHooks ? *installedHooks : defaultWorkerHooks();
    try {
      auto job = std::make_unique<RunJob>(updater, std::move(hooks), ctx);
      job->updater.Probe = probeWithContext(job->updater.Probe, ctx, job->updater.Log);
      liveRuns().start([job = std::move(job)] { updateRun(job->updater, job->hooks, job->ctx); });
      latestContext = ctx;
    } catch (const std::exception& e) {
      failure = Error(std::string("cannot start the update: ") + e.what()).quoting(e.what());
    }
  }
  // uiMutex is never taken under workerMutex: both locks are apart here.
  std::lock_guard state(uiMutex);
  if (failure) {
    settleFailure(*failure, updater.Root);
    sharedState.busy = false;
    return false;
  }
  // A close that began while the run was being started cancelled the run
  // before this one: this run is cancelled here instead.
  if (sharedState.closing) ctx.cancel();
  return true;
}

void workerCancel() {
  std::lock_guard lock(workerMutex);
  if (latestContext) latestContext->cancel();
}

void beginClosing() {
  {
    std::lock_guard lock(uiMutex);
    sharedState.closing = true;
  }
  workerCancel();
}

bool waitForWorker(std::chrono::milliseconds limit) { return liveRuns().wait(limit); }

void settleFailure(const Error& error, const std::string& logRoot) {
  if (!logRoot.empty()) logErrorIn(logRoot, error);
  sharedState.reason = classifyError(error);
  if (!sharedState.ready) {
    sharedState.progress.Phase = Phase::error;
  } else if (sharedState.reason == Reason::net) {
    sharedState.progress.Phase = Phase::offline;
  } else {
    sharedState.progress.Phase = Phase::fallback;
  }
}

}  // namespace tarro
