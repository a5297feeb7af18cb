#include "update/run/probe.h"

#include <filesystem>

#include "platform/process.h"

namespace tarro {

namespace {

constexpr std::string_view successMarker = "WINDOWS_ENCRYPTED_RUNTIME_OK";
constexpr std::string_view errorMarker = "ERROR:";

std::string parentFolder(const std::string& path) {
  std::filesystem::path p(std::u8string(path.begin(), path.end()));
  auto parent = p.parent_path().u8string();
  return std::string(parent.begin(), parent.end());
}

}  // namespace

Error probeGame(const std::string& entryPath) { return probeGameWithin(entryPath, probeTimeLimit); }

Error probeGameWithin(const std::string& entryPath, Context::Clock::duration limit,
                      const Context& cancel, const std::function<void(const Error&)>& log) {
  // The limit counts from before the start, so a slow start eats into it.
  Context ctx = cancel.withTimeout(limit);
  ProcessOptions options;
  options.program = entryPath;
  options.args = {"--headless", "--", "--verify-encrypted-runtime"};
  options.workingDirectory = parentFolder(entryPath);
  options.extraEnvironment = {"KV_DISABLE_UPDATES=1"};
  options.hidden = true;
  options.captureOutput = true;
  // A game that leaves a helper process behind would hold the staged files
  // open; a killed game must not leave one either.
  options.ownTree = true;

  bool passed = false;
  if (auto game = Process::start(options)) {
    if (!game->ownsTree() && log) {
      log(
          Error("game runtime check started outside a job of ours: processes the game starts may "
                "outlive the check, and the game may outlive the launcher"));
    }
    auto status = game->wait(ctx);
    const std::string& out = game->output();
    // Plain byte searches over everything the game wrote: "ERROR:" anywhere,
    // even mid-line, disqualifies the build.
    passed = status && *status == 0 && out.find(successMarker) != std::string::npos &&
             out.find(errorMarker) == std::string::npos;
  }
  ctx.cancel();
  if (Error stopped = cancel.err()) return stopped;
  // Neither the exit status nor the output goes into the error: the game's
  // self-test is its own business, and its text is not ours to show or log.
  if (!passed) return Error("game runtime validation failed");
  return Error();
}

ProbeFunc probeWithContext(ProbeFunc probe, const Context& ctx,
                           std::function<void(const Error&)> log) {
  using Plain = Error (*)(const std::string&);
  const Plain* plain = probe.target<Plain>();
  if (!plain || *plain != &probeGame) return probe;
  return [ctx, log = std::move(log)](const std::string& entryPath) {
    return probeGameWithin(entryPath, probeTimeLimit, ctx, log);
  };
}

}  // namespace tarro
