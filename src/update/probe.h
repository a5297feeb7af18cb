#pragma once
// The headless self-test a downloaded game build must pass before it may
// become the active build.
#include <chrono>
#include <string>

#include "base/context.h"
#include "base/error.h"

namespace tarro {

inline constexpr std::chrono::seconds probeTimeLimit{90};

// Runs the game at `entryPath` once, hidden, with
// "--headless -- --verify-encrypted-runtime" in its own folder and
// KV_DISABLE_UPDATES=1, and judges its combined output. No error when the
// build passed; otherwise "game runtime validation failed" and nothing more.
// Fits the Updater's Probe field as it stands.
Error probeGame(const std::string& entryPath);

// The same with another time limit (tests use a short one).
Error probeGameWithin(const std::string& entryPath, Context::Clock::duration limit);

}  // namespace tarro
