#pragma once
// The headless self-test a downloaded game build must pass before it may
// become the active build.
#include <chrono>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "update/install/installer.h"

namespace tarro {

inline constexpr std::chrono::seconds probeTimeLimit{90};

// Runs the game at `entryPath` once, hidden, with
// "--headless -- --verify-encrypted-runtime" in its own folder and
// KV_DISABLE_UPDATES=1, and judges its combined output. No error when the
// build passed; otherwise "game runtime validation failed" and nothing more.
// Fits the Updater's Probe field as it stands.
Error probeGame(const std::string& entryPath);

// The same with another time limit (tests use a short one), ending early
// when `cancel` is cancelled: the game and everything it started are ended
// and the context's error is returned, as the run it belongs to was
// stopped, not the build found wanting.
Error probeGameWithin(const std::string& entryPath, Context::Clock::duration limit,
                      const Context& cancel = Context());

// `probe` for one update run: the standard probe (probeGame) is bound to the
// run's context so that closing the launcher ends it; any other probe is
// returned as it is.
ProbeFunc probeWithContext(ProbeFunc probe, const Context& ctx);

}  // namespace tarro
