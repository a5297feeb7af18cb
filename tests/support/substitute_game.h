#pragma once
// The substitute game: a tiny program built as TarroMerund(.exe) that plays
// the part of the real game in tests. What it does is read from a behaviour
// file, and every run is recorded so tests can see what the launcher passed.
//
// Behaviour: the JSON file named by the environment variable
// TM_GAME_BEHAVIOUR if set (a test's own environment reaches the game that
// way), else "TarroMerund.behaviour" beside the executable (a file that can
// ship inside a test release), else the defaults below.
// Record: one JSON line per run appended to `record`, or by default to
// "TarroMerund.runs" beside the executable; written before the game sleeps,
// so a run that is killed is recorded too.
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "update/release/json.h"

namespace tarro::test {

inline constexpr const char* gameBehaviourFile = "TarroMerund.behaviour";
inline constexpr const char* gameRunsFile = "TarroMerund.runs";
inline constexpr const char* gameBehaviourVariable = "TM_GAME_BEHAVIOUR";

struct GameBehaviour {
  // Run with --verify-encrypted-runtime: writes these, sleeps, exits.
  std::string probeStdout = "WINDOWS_ENCRYPTED_RUNTIME_OK\n";
  std::string probeStderr;
  int probeExit = 0;
  int probeSleepMs = 0;
  // Any other run (the player's): sleeps, then exits.
  int playExit = 0;
  int playSleepMs = 0;
  // A file beside the executable the player's run holds open while it
  // sleeps; on Windows without sharing, as a game may hold its pack.
  std::string holdOpen;
  std::string record;  // where runs are appended; empty: beside the executable
  template <class V>
  void fields(V& v) {
    v("probeStdout", probeStdout);
    v("probeStderr", probeStderr);
    v("probeExit", probeExit);
    v("probeSleepMs", probeSleepMs);
    v("playExit", playExit);
    v("playSleepMs", playSleepMs);
    v("holdOpen", holdOpen);
    v("record", record);
  }
};

struct GameRun {
  std::string mode;  // "probe" or "play"
  std::vector<std::string> args;
  std::string cwd;
  // Every environment entry named KV_DISABLE_UPDATES, in any letter case.
  std::vector<std::string> disableUpdates;
  int64_t pid = 0;
  std::string image;  // the game's own executable path
  template <class V>
  void fields(V& v) {
    v("mode", mode);
    v("args", args);
    v("cwd", cwd);
    v("disableUpdates", disableUpdates);
    v("pid", pid);
    v("image", image);
  }
};

// The built substitute game in this build tree.
std::string substituteGameBinary();

// Copies the game into `folder` as `name` and writes its behaviour file
// beside it; returns the copy's full path.
std::string installSubstituteGame(const std::filesystem::path& folder,
                                  const GameBehaviour& behaviour = {},
                                  const std::string& name = "TarroMerund.exe");

// The runs recorded in `file`, oldest first; none when it does not exist.
std::vector<GameRun> readGameRuns(const std::filesystem::path& file);

// The real game probe for a build whose entry is the substitute game.
// Downloads are written without the execute bit; on POSIX the game gets it
// first (Windows has no such bit).
Error probeSubstituteGame(const std::string& entry);

}  // namespace tarro::test
