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

// The last lines a person reads to see why a game failed its check.
constexpr size_t shownLines = 12;
constexpr size_t shownLineBytes = 240;

std::vector<std::string> lastLines(std::string_view out) {
  std::vector<std::string> lines;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.remove_suffix(1);
  while (!out.empty() && lines.size() < shownLines) {
    const size_t newline = out.rfind('\n');
    std::string_view line = newline == std::string_view::npos ? out : out.substr(newline + 1);
    out = newline == std::string_view::npos ? std::string_view() : out.substr(0, newline);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line.substr(0, shownLineBytes));
  }
  return {lines.rbegin(), lines.rend()};
}

ProbeDetails::Verdict judge(const Result<int>& status, const std::string& out, bool timedOut) {
  using Verdict = ProbeDetails::Verdict;
  if (!status) return timedOut ? Verdict::timedOut : Verdict::notStarted;
  if (*status != 0) return Verdict::exitStatus;
  // Plain byte searches over everything the game wrote: "ERROR:" anywhere,
  // even mid-line, disqualifies the build.
  if (out.find(successMarker) == std::string::npos) return Verdict::noMarker;
  if (out.find(errorMarker) != std::string::npos) return Verdict::errorMarker;
  return Verdict::passed;
}

}  // namespace

Error probeGame(const std::string& entryPath) { return probeGameWithin(entryPath, probeTimeLimit); }

Error probeGameWithin(const std::string& entryPath, Context::Clock::duration limit,
                      const Context& cancel, const std::function<void(const Error&)>& log) {
  return probeGameDetailed(entryPath, limit, cancel, log).error;
}

ProbeOutcome probeGameDetailed(const std::string& entryPath, Context::Clock::duration limit,
                               const Context& cancel,
                               const std::function<void(const Error&)>& log) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  ProbeOutcome outcome;
  ProbeDetails& details = outcome.details;
  details.limit = duration_cast<milliseconds>(limit);
  const auto started = Context::Clock::now();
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

  if (auto game = Process::start(options)) {
    if (!game->ownsTree() && log) {
      log(
          Error("game runtime check started outside a job of ours: processes the game starts may "
                "outlive the check, and the game may outlive the launcher"));
    }
    auto status = game->wait(ctx);
    const std::string& out = game->output();
    details.verdict = judge(status, out, ctx.done());
    if (status) {
      details.exitStatus = *status;
    } else if (!ctx.done()) {
      details.startError = status.error();
    }
    details.lastLines = lastLines(out);
  } else {
    details.startError = game.error();
  }
  details.elapsed = duration_cast<milliseconds>(Context::Clock::now() - started);
  ctx.cancel();
  if (Error stopped = cancel.err()) {
    outcome.error = stopped;
    return outcome;
  }
  // Neither the exit status nor the output goes into the error: the game's
  // self-test is its own business, and its text is not ours to show or log.
  if (details.verdict != ProbeDetails::Verdict::passed) {
    outcome.error = Error("game runtime validation failed");
  }
  return outcome;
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
