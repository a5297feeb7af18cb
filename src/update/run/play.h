#pragma once
// The record of a started game, kept in game-process.json so that a later
// launcher run can tell that the game still runs.
#include <chrono>
#include <cstdint>
#include <string>

#include "update/release/json.h"

namespace tarro {

inline constexpr const char* gameProcessFile = "game-process.json";

// A game that fails sooner than this after its start takes its build down
// with it: the install falls back to the previous build.
inline constexpr std::chrono::seconds earlyExitLimit{15};

struct gameProcess {
  int64_t PID = 0;
  std::string Path;  // the executable as it was started
  template <class V>
  void fields(V& v) {
    v("pid", PID);
    v("path", Path);
  }
};

}  // namespace tarro
