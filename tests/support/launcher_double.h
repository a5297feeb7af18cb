#pragma once
// The stand-in launcher: a small program built as launcher_double(.exe) that
// plays every launcher role of a self-update, so tests can watch each one.
// Copies of it are named TarroMerundLauncher.exe. Its first argument picks
// the role:
//
//   (none)   the launcher being started (by the helper): appends one
//            LauncherRun line to the file named by TM_TEST_LAUNCHER_RUNS
//            and exits 0.
//   linger MS
//            a running launcher that closes by itself after MS milliseconds.
//   stage    the running launcher handing over: fetches the manifest from
//            TM_TEST_RELEASE_URL (trusting TM_TEST_TRUST_KEY, the public key
//            in hex), and when a self-update is due stages the release's
//            launcher and starts it as the helper on its own path. Prints
//            the helper's process id and exits 0 once the helper is ready;
//            prints the error and exits 1 otherwise (3: no update due).
//   --apply-self PID --target PATH
//            the helper: the launcher's own apply-self mode, trusting
//            TM_TEST_TRUST_KEY. TM_TEST_SELF_FAULT lists swap steps to fail
//            ("moveIntoPlace,restore"); TM_TEST_SELF_KILL names the one
//            swap step before which the helper ends abruptly, as if killed.
//            TM_TEST_SELF_HOLD=handshake makes it record its run before the
//            handshake and go on only once its parent has ended.
//            TM_TEST_HELPER instead makes it a
//            scripted helper for the hand-off tests: "exit" ends at once;
//            "silent" writes nothing and sleeps; "ready" writes the handshake
//            for PID and sleeps briefly; "other" writes one for PID + 1 and
//            "text" one with PID as a JSON string, then sleep. Scripted
//            helpers record their run like the launcher does.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "update/release/json.h"

namespace tarro::test {

inline constexpr const char* launcherRunsVariable = "TM_TEST_LAUNCHER_RUNS";
inline constexpr const char* releaseURLVariable = "TM_TEST_RELEASE_URL";
inline constexpr const char* trustKeyVariable = "TM_TEST_TRUST_KEY";
inline constexpr const char* selfFaultVariable = "TM_TEST_SELF_FAULT";
inline constexpr const char* selfKillVariable = "TM_TEST_SELF_KILL";
inline constexpr const char* selfHoldVariable = "TM_TEST_SELF_HOLD";
inline constexpr const char* helperScriptVariable = "TM_TEST_HELPER";
// How long a scripted helper that does not end at once stays.
inline constexpr int scriptedHelperSleepMs = 20000;
inline constexpr int readyHelperSleepMs = 1500;

struct LauncherRun {
  std::string image;   // the program's own executable path
  std::string sha256;  // digest of that file: which build ran
  std::string cwd;
  std::vector<std::string> args;
  int64_t pid = 0;
  template <class V>
  void fields(V& v) {
    v("image", image);
    v("sha256", sha256);
    v("cwd", cwd);
    v("args", args);
    v("pid", pid);
  }
};

// The built stand-in launcher in this build tree.
std::string launcherDoubleBinary();

// The runs recorded in `file`, oldest first; none when it does not exist.
std::vector<LauncherRun> readLauncherRuns(const std::filesystem::path& file);

}  // namespace tarro::test
