// Starting the game, watching it, and taking its build out of service when it
// dies right after the start.
#include "update/run/play.h"

#include "base/unicode_case.h"
#include "platform/fs.h"
#include "platform/full_path.h"
#include "platform/process.h"
#include "update/install/store.h"

namespace tarro {

PlayEnd playSession(const ReleaseSource& source, const InstallLayout& layout,
                    const ProgressReports& reports, const PlayLimits& limits) {
  // Another launcher's game: nothing was checked or changed here, and the
  // play command is only offered with a startable build.
  if (runningGame(layout)) return {Error("game already running"), true};
  auto build = currentBuild(source, layout, reports);
  if (!build) return {build.error(), false};
  const std::string& entry = build->entry;

  ProcessOptions options;
  options.program = entry;
  options.workingDirectory = parentPath(entry);
  options.extraEnvironment = {"KV_DISABLE_UPDATES=1"};
  auto game = Process::start(options);
  // The build has just verified; a start refused by the system (an
  // antivirus, a full process table) is no fault of its files.
  if (!game) return {game.error(), true};

  const std::string record = layout.gameProcessFile();
  // Without the record a later launcher merely fails to see the game; the
  // player's game must not be stopped for that.
  (void)atomicJSON(record, gameProcess{game->pid(), entry});
  reports.notify({Phase::running, 0, 0, 0});

  // Monotonic: a clock change while the game runs must not turn a long
  // session into an early crash or the other way round.
  const auto started = std::chrono::steady_clock::now();
  auto status = game->wait(Context());
  const auto lasted = std::chrono::steady_clock::now() - started;
  (void)removeFile(record);

  if (status && *status == 0) return {Error(), true};
  if (lasted >= limits.earlyExit) return {Error(), true};

  InstallState s = readState(layout);
  s.Failed = s.Active;
  // Without a previous build that verifies, the failed one stays active but
  // marked: nothing is left to start.
  const bool restored = verifiedVersion(source, layout, s.Previous).has_value();
  if (restored) std::swap(s.Active, s.Previous);
  (void)writeState(layout, s);
  return {Error("game stopped unexpectedly; previous version restored"), restored};
}

bool runningGame(const InstallLayout& layout) {
  auto bytes = readFile(layout.gameProcessFile());
  if (!bytes) return false;
  gameProcess recorded;
  if (json::decodeInto(*bytes, recorded) || recorded.PID < 1) return false;

  // Only our own builds count: a recycled process id that now belongs to
  // some other program must not block the player. The root is cleaned too,
  // so a LOCALAPPDATA written with other separators still matches.
  std::string versions = lowerCase(cleanPath(layout.versions()));
  versions += pathSeparator;
  if (!lowerCase(cleanPath(recorded.Path)).starts_with(versions)) return false;

  auto image = processPath(recorded.PID);
  if (!image) return false;
  if (image->handle.wait(std::chrono::milliseconds(0)) != ProcessHandle::WaitResult::timeout) {
    return false;
  }
  return lowerCase(image->path) == lowerCase(recorded.Path);
}

}  // namespace tarro
