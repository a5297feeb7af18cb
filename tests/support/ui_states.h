#pragma once
// A UI state in a phase with its three flags, as the screen tests need many.
#include <string>

#include "ui/ui_state.h"

namespace tarro::test {

inline uiState phaseState(std::string phase, bool busy, bool ready, bool running = false,
                          std::string reason = "", std::string language = "en") {
  uiState s;
  s.phase = std::move(phase);
  s.busy = busy;
  s.ready = ready;
  s.running = running;
  s.reason = std::move(reason);
  s.language = std::move(language);
  return s;
}

}  // namespace tarro::test
