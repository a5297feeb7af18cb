#include "ui/update_worker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/process.h"
#include "ui/controls.h"
#include "ui/error_log.h"
#include "ui/live_threads.h"
#include "ui/news_cache.h"
#include "ui/reason.h"
#include "ui/settings.h"
#include "ui/ui_state.h"
#include "update/install/self_update.h"
#include "update/run/probe.h"

namespace tarro {

namespace {

// Runs whose thread has not finished yet, of every worker: process-wide,
// since a run may outlive the window and its worker.
struct UpdateRuns;
LiveThreads& liveRuns() { return liveThreads<UpdateRuns>(); }

}  // namespace

// Launcher builds whose update failed: later checks install the game
// without trying them again.
struct FailedLauncherBuilds {
  std::mutex mutex;
  std::set<std::string> digests;
};

// The player's pause, shared by the worker and its runs: a held run that
// found nothing to fetch ends it, since nothing is left paused.
struct PauseChoice {
  std::mutex mutex;
  bool paused = false;

  bool get() {
    std::lock_guard lock(mutex);
    return paused;
  }
  // Saved beside the language; a failed save only means the next start
  // does not know of the pause, and fetches again.
  void set(bool value, const std::string& root) {
    {
      std::lock_guard lock(mutex);
      if (paused == value) return;
      paused = value;
    }
    if (!root.empty()) (void)changeSettings(root, [value](Settings& s) { s.Paused = value; });
  }
};

// What stops one run's downloads: the player's pause during the run, or a
// run that started paused and may fetch nothing but its manifest.
struct RunGate {
  std::atomic<bool> pausedNow{false};  // the player paused this run
  std::atomic<bool> holdFiles{false};  // no request goes out any more
  std::atomic<bool> refused{false};    // a request was held back

  bool paused() const { return pausedNow || refused; }
};

namespace {

// The run's client while its gate holds the files: every request fails as
// cancelled, so what the partial files hold is kept for the resume.
class GatedClient final : public HttpClient {
 public:
  GatedClient(std::shared_ptr<HttpClient> inner, std::shared_ptr<RunGate> gate)
      : inner_(std::move(inner)), gate_(std::move(gate)) {}
  Result<HttpResponse> send(const Context& ctx, const HttpRequest& request) override {
    if (gate_->holdFiles) {
      gate_->refused = true;
      return fail(canceledError());
    }
    return inner_->send(ctx, request);
  }

 private:
  std::shared_ptr<HttpClient> inner_;
  std::shared_ptr<RunGate> gate_;
};

// What one run works with: its own copy of the Updater, so a run that
// outlives the window never reads a destroyed one, and its worker's hooks
// and failed launcher builds.
struct RunJob {
  Updater updater;
  WorkerHooks hooks;
  std::shared_ptr<FailedLauncherBuilds> failedSelf;
  Context ctx;
  std::shared_ptr<RunGate> gate;
  std::shared_ptr<PauseChoice> pause;
  bool held = false;  // started paused: the manifest only
};

// The running launcher's path when a self-update is to replace it.
std::optional<std::string> launcherToReplace(const Updater& u, const WorkerHooks& hooks,
                                             FailedLauncherBuilds& failed, const Release& release) {
  if (!hooks.selfPath || !hooks.selfUpdateDue || !hooks.prepareSelf || !hooks.startSelf) {
    return std::nullopt;
  }
  {
    std::lock_guard lock(failed.mutex);
    if (failed.digests.contains(release.Launcher.SHA256)) return std::nullopt;
  }
  // Without its own path the launcher has nothing to replace; the game
  // still gets its update.
  auto self = hooks.selfPath();
  if (!self || !hooks.selfUpdateDue(u, release, *self)) return std::nullopt;
  return *self;
}

// The run after its look at what is installed: fetch, then hand over to a
// new launcher or install. `verified` is the build the run found intact at
// its start; `installation` follows the install: the build that may be
// played; `kept` tells whether a verified build is still installed when
// the install failed; `handedOff` tells that the launcher must now close.
Error fetchAndApply(const Updater& u, const WorkerHooks& hooks, FailedLauncherBuilds& failedSelf,
                    const Context& ctx, RunGate& gate, bool held, const VerifiedBuild* verified,
                    std::string& installation, bool& kept, bool& handedOff) {
  auto manifest = u.fetchManifest(ctx);
  if (!manifest) return manifest.error();
  const Release& release = manifest->release;
  // A paused download checks the manifest as ever, and nothing after it.
  if (held) gate.holdFiles = true;
  // A staged release that does not reach this install leaves it on its
  // build, ready, as if the check had found nothing new: the release is
  // not offered, so neither its version nor its news show.
  auto takes = u.takesRelease(release, verified != nullptr);
  if (!takes) return takes.error();
  if (!*takes) {
    (void)u.recordOutcome(release, false);
    std::lock_guard lock(uiMutex);
    sharedState.checkedAt = now();
    return Error();
  }
  {
    std::lock_guard lock(uiMutex);
    setLogGames(sharedState.version, release.Game.Version);
    sharedState.checkedAt = now();
    sharedState.target = release.Game.Version;
    sharedState.updateRequired = release.Required;
    // A release without news leaves the shown news and the cache alone.
    if (release.News) {
      sharedState.news = std::make_shared<const ReleaseNews>(*release.News);
      sharedState.newsVersion = release.Game.Version;
      (void)writeNewsCache(u.Layout.root(), *release.News, release.Game.Version);
    }
  }

  if (auto target = launcherToReplace(u, hooks, failedSelf, release)) {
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
    // A held launcher download is the pause's doing, not the build's.
    if (gate.paused()) return canceledError();
    logErrorIn(u.Layout.root(), failed);
    {
      std::lock_guard lock(failedSelf.mutex);
      failedSelf.digests.insert(release.Launcher.SHA256);
    }
    std::lock_guard lock(uiMutex);
    sharedState.progress.Phase = Phase::checking;
  }

  // The install's own line: what crossed it is what this build cost.
  Updater installing = u;
  installing.Reports.Line = std::make_shared<LineMeter>(u.Reports.Clock);
  InstallStats stats;
  const auto started = std::chrono::steady_clock::now();
  auto entry = installing.install(ctx, manifest->bytes, release, verified, &stats);
  if (stats.installed) {
    logInstalledIn(
        u.Layout.root(),
        {installing.Reports.Line->total(), stats.copied, stats.patched,
         std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()});
  }
  if (!entry) {
    installation.clear();
    // A cancelled or paused install says nothing of the update: nothing
    // is recorded.
    if (ctx.err() || gate.paused()) return entry.error();
    (void)u.recordOutcome(release, true);
    // The transaction may have touched state.json: only a fresh look tells
    // what is startable now. A required update keeps it from being played.
    auto still = u.current();
    kept = still.has_value();
    if (still && !release.Required) installation = *still;
    return entry.error();
  }
  (void)u.recordOutcome(release, false);
  installation = *entry;
  std::lock_guard lock(uiMutex);
  sharedState.version = release.Game.Version;
  return Error();
}

void updateRun(const RunJob& job) {
  const Updater& u = job.updater;
  const Context& ctx = job.ctx;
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
  bool kept = !installation.empty();
  {
    std::lock_guard lock(uiMutex);
    // A pending required update holds the build back until it is settled.
    sharedState.ready = kept && !u.requiredPending();
    if (!installed.empty()) sharedState.version = installed;
    setLogGames(sharedState.version, "");
  }

  bool handedOff = false;
  Error failure;
  try {
    failure = fetchAndApply(u, job.hooks, *job.failedSelf, ctx, *job.gate, job.held,
                            verified ? &*verified : nullptr, installation, kept, handedOff);
  } catch (const std::exception& e) {
    // Out of memory or threads: still a failure the player can retry, not a
    // run that never ends.
    failure = Error(std::string("update run failed: ") + e.what()).quoting(e.what());
  }

  // A run cancelled because the player closed the window (or the session
  // ends) did not fail: nothing of it belongs in the log.
  const bool closing = ctx.err().kind() == ErrorKind::canceled;
  // A held run that had nothing to fetch leaves nothing paused.
  if (!failure && job.held) job.pause->set(false, u.Layout.root());
  // A failed run over a kept build: that build may be played unless a
  // required update is pending, which the dock then says in its own words.
  const bool updateNeeded = failure && !job.gate->paused() && kept && u.requiredPending();
  std::lock_guard lock(uiMutex);
  if (!handedOff) {
    sharedState.updateNeeded = updateNeeded;
    if (failure && job.gate->paused()) {
      // The player's choice, not a failure: the figures stay as the last
      // report left them, and nothing is logged. A pause stops the
      // downloads, long before the switch: the build found at the start is
      // still the one to play.
      sharedState.ready = verified.has_value();
      Progress figures = sharedState.progress;
      if (figures.Phase != Phase::downloading && figures.Phase != Phase::verifying) {
        figures.Done = figures.Total = 0;
      }
      sharedState.pausedDownload = figures;
      sharedState.settleIdle();
    } else if (failure) {
      sharedState.ready = !installation.empty() && !updateNeeded;
      settleFailure(failure, closing ? "" : u.Layout.root());
    } else {
      sharedState.pausedDownload.reset();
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
    return selfUpdateDue(u.Layout, release, self);
  };
  hooks.prepareSelf = [](const Context& ctx, const Updater& u, std::string_view manifest,
                         const Release& release) {
    return prepareSelf(u.fetcher(), u.Layout, u.Reports, manifest, release, ctx);
  };
  hooks.startSelf = [](const Context& ctx, const Updater& u, const std::string& staged,
                       const std::string& target) {
    return startSelf(staged, target, helperReadyLimit, ctx, u.Log);
  };
  return hooks;
}

UpdateWorker::UpdateWorker(WorkerHooks hooks)
    : hooks_(std::move(hooks)),
      failedSelf_(std::make_shared<FailedLauncherBuilds>()),
      pause_(std::make_shared<PauseChoice>()) {}

UpdateWorker::~UpdateWorker() = default;

bool UpdateWorker::checkUpdate(const Updater& updater) {
  {
    std::lock_guard lock(uiMutex);
    if (!sharedState.canRetry()) return false;
    sharedState.busy = true;
    sharedState.progress = Progress{};
    sharedState.reason.reset();
  }

  Context ctx;
  std::optional<Error> failure;
  {
    std::lock_guard lock(mutex_);
    try {
      auto gate = std::make_shared<RunGate>();
      auto job =
          std::make_unique<RunJob>(updater, hooks_, failedSelf_, ctx, gate, pause_, pause_->get());
      job->updater.Probe = probeWithContext(job->updater.Probe, ctx, job->updater.Log);
      job->updater.Net.Client = std::make_shared<GatedClient>(job->updater.Net.Client, gate);
      liveRuns().start([job = std::move(job)] { updateRun(*job); });
      latest_ = ctx;
      latestGate_ = gate;
    } catch (const std::exception& e) {
      failure = Error(std::string("cannot start the update: ") + e.what()).quoting(e.what());
    }
  }
  // uiMutex is never taken under the worker's lock: both locks are apart here.
  std::lock_guard state(uiMutex);
  if (failure) {
    settleFailure(*failure, updater.Layout.root());
    sharedState.busy = false;
    return false;
  }
  // A close that began while the run was being started cancelled the run
  // before this one: this run is cancelled here instead.
  if (sharedState.closing) ctx.cancel();
  return true;
}

void UpdateWorker::pause(const Updater& updater) {
  {
    std::lock_guard lock(uiMutex);
    if (pauseKeyCommand(controlsOf(sharedState)) != cmdPause) return;
  }
  pause_->set(true, updater.Layout.root());
  std::lock_guard lock(mutex_);
  if (!latestGate_ || !latest_) return;
  latestGate_->pausedNow = true;
  latestGate_->holdFiles = true;
  latest_->cancel();
}

bool UpdateWorker::resume(const Updater& updater) {
  {
    std::lock_guard lock(uiMutex);
    if (sharedState.busy || sharedState.closing) return false;
  }
  pause_->set(false, updater.Layout.root());
  {
    std::lock_guard lock(uiMutex);
    sharedState.pausedDownload.reset();
  }
  return checkUpdate(updater);
}

void UpdateWorker::startPaused(bool paused) { pause_->set(paused, ""); }

void UpdateWorker::workerCancel() {
  std::lock_guard lock(mutex_);
  if (latest_) latest_->cancel();
}

void UpdateWorker::beginClosing() {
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
