/*
 * Reduces a state copy to one dock state, copies that state's table row and adjusts the copy; the
 * command lookups then read only the row they get.
 */
#include "ui/controls.h"

#include "ui/ui_state.h"

namespace tarro {

DockState dockState(const uiState& s) {
  if (s.running) return DockState::running;
  if (s.busy) return s.ready ? DockState::updating : DockState::installing;
  if (s.failed()) return s.ready ? DockState::failedWithBuild : DockState::failedNoBuild;
  if (s.phase() == Phase::paused) return DockState::paused;
  return s.ready ? DockState::ready : DockState::unavailable;
}

ControlRow controlsOf(const uiState& s) {
  ControlRow row = controlTable[static_cast<size_t>(dockState(s))];
  // Tested by command, so it covers both busy rows; the paused row carries cmdResume and keeps its
  // button.
  if (row.checkCommand == cmdPause && s.phase() != Phase::downloading) {
    row.check = CheckFace::hidden;
  }
  if (row.state == DockState::paused && (!s.ready || s.updateRequired)) {
    row.playCaption = TextKey::unavailable;
    row.play = PlayFace::plain;
  }
  if (s.closing) {
    // Only usable faces change: a spinner or dot is already disabled and stays.
    if (row.playEnabled()) row.play = PlayFace::plain;
    row.check = CheckFace::hidden;
  }
  return row;
}

// Gives the command even when the row disables or hides that button.
Command commandOf(Control control, const ControlRow& row) {
  switch (control) {
    case Control::play:
      return cmdPlay;
    case Control::check:
      return row.checkCommand;
    case Control::language:
      return cmdLanguage;
  }
  return cmdPlay;
}

std::optional<Command> pauseKeyCommand(const ControlRow& row) {
  if (!row.checkShown()) return std::nullopt;
  if (row.checkCommand == cmdPause || row.checkCommand == cmdResume) return row.checkCommand;
  return std::nullopt;
}

}  // namespace tarro
