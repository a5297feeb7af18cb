// The stand-in launcher: see support/launcher_double.h for its roles.
#include "../launcher_double.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/modes.h"
#include "base/build_settings.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "update/install/self_update.h"
#include "update/install/store.h"
#include "update/updater.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "base/wide.h"
#endif

namespace {

using namespace tarro;
using test::LauncherRun;

// Going through u8string makes the path read the bytes as UTF-8; on Windows a plain narrow string
// would be read in the active code page.
std::filesystem::path fromUTF8(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

// Flushes at once, so a test reading the pipe sees the text even if the process ends abruptly
// afterwards.
void put(FILE* f, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}

int complain(const std::string& what) {
  put(stderr, what + "\n");
  return 1;
}

// The trust key comes from the environment in every role; only the release URL differs between
// callers.
BuildSettings settings(const std::string& releaseURL) {
  return {releaseURL, environmentValue(test::trustKeyVariable), "1.0.10", "true"};
}

// Appends one JSON line describing this process. Append mode lets successive processes share one
// file, oldest first. A path or digest that cannot be had is recorded as "?" so that the run still
// shows up.
void record(const std::vector<std::string>& args) {
  LauncherRun r;
  r.image = selfExecutablePath().value_or("?");
  r.sha256 = hashFile(r.image).value_or("?");
  auto cwd = std::filesystem::current_path().u8string();
  r.cwd.assign(cwd.begin(), cwd.end());
  r.args = args;
  r.pid = currentProcessId();
  std::ofstream out(fromUTF8(environmentValue(test::launcherRunsVariable)),
                    std::ios::binary | std::ios::app);
  out << json::encodeCompact(r) << "\n";
}

int stage() {
  auto self = selfExecutablePath();
  if (!self) return complain(self.error().message());
  auto root = installRoot();
  if (!root) return complain(root.error().message());
  auto updater = newUpdater(*root, settings(environmentValue(test::releaseURLVariable)));
  if (!updater) return complain(updater.error().message());
  auto manifest = updater->fetchManifest(Context());
  if (!manifest) return complain(manifest.error().message());
  // Status 3 keeps "nothing to do" apart from the errors, which all end with 1.
  if (!selfUpdateDue(updater->Layout, manifest->release, *self)) return 3;
  auto staged = prepareSelf(updater->fetcher(), updater->Layout, updater->Reports, manifest->bytes,
                            manifest->release);
  if (!staged) return complain(staged.error().message());
  auto helper = detail::startSelfHelper(*staged, *self, helperReadyLimit);
  if (!helper) return complain(helper.error().message());
  put(stdout, std::to_string(*helper) + "\n");
  return 0;
}

// A helper that follows a script instead of updating anything.
int scriptedHelper(const std::string& script, const std::vector<std::string>& args) {
  // Leaves before record, so this script adds no line to the runs file.
  if (script == "exit") return 0;
  record(args);
  auto self = selfExecutablePath();
  if (!self || args.size() != 4) return 2;
  // The handshake lies beside the helper's own image and is named after the parent: for PID 4242
  // it is ready-4242.json. The script "other" keeps that name but writes 4243 inside, so only the
  // content is wrong.
  const std::string handshake = joinPath(parentPath(*self), "ready-" + args[1] + ".json");
  // A script matching none of the branches below, such as "silent", writes no handshake and sleeps
  // for this long.
  int sleepMs = test::scriptedHelperSleepMs;
  if (script == "ready") {
    (void)atomicBytes(handshake, "{\n  \"parent\": " + args[1] + "\n}\n");
    sleepMs = test::readyHelperSleepMs;
  } else if (script == "other") {
    (void)atomicBytes(handshake, "{\"parent\": " + std::to_string(std::stoll(args[1]) + 1) + "}");
  } else if (script == "text") {
    (void)atomicBytes(handshake, "{\"parent\": \"" + args[1] + "\"}");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
  return 0;
}

// Ends this process the way a crash or a power cut would: no clean-up, no
// destructors, no flushing.
[[noreturn]] void dieAbruptly() {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 137);
#else
  std::raise(SIGKILL);
#endif
  // Neither call above is declared as never returning, so this keeps the promise of [[noreturn]].
  std::abort();
}

// Runs the real swap with a hook that is asked at each step. For one step the hook checks for a
// kill first, then a hold, then an injected failure, so a step named in several variables is
// killed before anything else happens.
int applySelfWithFaults(const std::vector<std::string>& args, const std::string& faults,
                        const std::string& killAt, const std::string& holdAt) {
  auto self = selfExecutablePath();
  if (!self || args.size() != 4 || args[2] != "--target") return 2;
  detail::ApplyOptions options;
  options.fault = [faults, killAt, holdAt, &args](detail::SelfStep step) {
    // Indexed by the value of SelfStep, so the order must follow that enum, and a new step needs a
    // name here or the index runs past the end.
    static const char* names[] = {"copy",    "keepPrevious", "moveIntoPlace",
                                  "restore", "start",        "handshake"};
    std::string name = names[static_cast<int>(step)];
    if (name == killAt) dieAbruptly();
    if (name == holdAt) {
      // The launcher's end comes between the helper's checks and its
      // handshake: the order a launcher that dies early brings about.
      record(args);
      // A parent that can no longer be found is not waited for. The wait ends after a minute at
      // the latest, and the helper goes on whatever its outcome.
      if (auto parent = processPath(std::stoll(args[1]))) {
        (void)parent->handle.wait(std::chrono::minutes(1));
      }
    }
    // The added commas make only whole names match: "moveIntoPlace,restore" becomes
    // ",moveIntoPlace,restore,", which contains ",restore,". An empty list becomes ",,", which
    // matches no step. Names must be separated by a comma alone, as a space would prevent the
    // match. An empty Error lets the step proceed.
    return ("," + faults + ",").find("," + name + ",") != std::string::npos
               ? Error("injected " + name + " failure")
               : Error();
  };
  Error e = detail::applySelfAt(*self, std::stoll(args[1]), args[3],
                                settings("http://127.0.0.1:1/launcher/stable.json"), options);
  return e ? complain(e.message()) : 0;
}

// Picks the role from the first argument. An unknown role or a wrong number of arguments ends with
// 2, apart from the 1 of a role that ran and failed.
int run(const std::vector<std::string>& args) {
  if (args.empty()) {
    record(args);
    return 0;
  }
  if (args[0] == "stage") return stage();
  if (args[0] == "linger" && args.size() == 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(args[1])));
    return 0;
  }
  if (args[0] == "--apply-self") {
    // A script wins over the fault, kill and hold variables, which are then not even read.
    if (std::string script = environmentValue(test::helperScriptVariable); !script.empty()) {
      return scriptedHelper(script, args);
    }
    std::string faults = environmentValue(test::selfFaultVariable);
    std::string killAt = environmentValue(test::selfKillVariable);
    std::string holdAt = environmentValue(test::selfHoldVariable);
    // With none of the three set, control falls through to applySelf, so an ordinary run has no
    // hook in its way.
    if (!faults.empty() || !killAt.empty() || !holdAt.empty()) {
      return applySelfWithFaults(args, faults, killAt, holdAt);
    }
    // The launcher's own mode, with the test key. (The real executable's
    // command line is exercised by the tests that run it.)
    if (args.size() != 4 || args[2] != "--target") return 2;
    Error e = applySelf(std::stoll(args[1]), args[3],
                        settings("http://127.0.0.1:1/launcher/stable.json"));
    return e ? complain(e.message()) : 0;
  }
  return 2;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  // Text mode would turn each "\n" into "\r\n" on Windows. This has to come before run writes
  // anything.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args = narrowArguments(argc, argv);
  return run(args);
}
#else
// Skips the program name, because run expects the role in args[0] and takes an empty list for a
// plain start.
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
