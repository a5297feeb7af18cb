#pragma once
// The launcher's controls in every state of the dock, as one table: what the
// play button and the check button's slot show, whether they can be used and
// what they do, what the dock shows and what the taskbar button shows. The
// dock, the buttons, the keys, the taskbar and the commands' own checks all
// read the state's row, so a new state is one row here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/languages.h"

namespace tarro {

struct uiState;

// The three buttons.
enum class Control : uint8_t { play, check, language };
inline constexpr size_t controlCount = 3;
inline constexpr std::array<Control, controlCount> allControls{Control::play, Control::check,
                                                               Control::language};

// One value per button.
template <class T>
struct PerControl {
  std::array<T, controlCount> items{};
  T& operator[](Control c) { return items[static_cast<size_t>(c)]; }
  const T& operator[](Control c) const { return items[static_cast<size_t>(c)]; }
  auto begin() { return items.begin(); }
  auto end() { return items.end(); }
  auto begin() const { return items.begin(); }
  auto end() const { return items.end(); }
};

// What a button or a key asks for.
enum Command : uint8_t { cmdPlay, cmdCheck, cmdLanguage, cmdPause, cmdResume };

// The states of the dock, one row each (dockState gives a state copy's).
enum class DockState : uint8_t {
  installing,       // busy, and nothing can be started yet
  updating,         // busy over a startable build: a check, an update, the check before play
  running,          // the game runs
  failedNoBuild,    // a run failed and no verified build can be started
  failedWithBuild,  // a run failed; the last verified build can be played
  ready,            // idle with a verified build
  unavailable,      // idle with nothing to start and no failure to tell
  paused,           // the player paused the download; the build plays unless the update is required
};
// A state added after the last one, paused, has no row until it is counted here.
inline constexpr size_t dockStateCount = static_cast<size_t>(DockState::paused) + 1;

enum class PlayFace : uint8_t {
  solid,    // can be used: plays the verified, up-to-date build
  outline,  // can be used: plays the last verified build without the update
  spinner,  // disabled, with the busy spinner in the phase's colour
  dot,      // disabled in the running game's colours, with its dot
  plain,    // disabled, with nothing before the caption
};

// The check button's slot.
enum class CheckFace : uint8_t {
  hidden,
  icon,      // the circular arrow alone
  labelled,  // the arrow and its caption: the play button gives up room for it
};

// What the dock shows.
enum class DockContent : uint8_t {
  progress,  // the status line, the bar and the figures
  failure,   // the failure's title and hint, the log link, a coral outline
  running,   // the game's start time and minutes
  ready,     // the versions and the last check
  idle,      // nothing to start and nothing failed: the status title and hint
};

// What the taskbar button shows.
enum class TaskbarShows : uint8_t {
  nothing,
  progress,  // the bar while bytes are counted, else the moving bar
  error,     // a full red bar
  paused,    // the bar at the bytes done, in the paused colour
};

struct ControlRow {
  DockState state;  // the row's own state: the table is checked against its order
  TextKey playCaption;
  PlayFace play;
  TextKey checkCaption;
  CheckFace check;
  Command checkCommand;  // of the check button and of F5; P takes pause and resume
  DockContent dock;
  TaskbarShows taskbar;

  bool playEnabled() const { return play == PlayFace::solid || play == PlayFace::outline; }
  bool checkShown() const { return check != CheckFace::hidden; }
  bool operator==(const ControlRow&) const = default;
};

// clang-format off
inline constexpr std::array<ControlRow, dockStateCount> controlTable{{
    // state                     play caption           play face          check caption   check face           check, F5        dock                   taskbar
    {DockState::installing,      TextKey::install,      PlayFace::spinner, TextKey::pause, CheckFace::labelled, cmdPause,        DockContent::progress, TaskbarShows::progress},
    {DockState::updating,        TextKey::checkingPlay, PlayFace::spinner, TextKey::pause, CheckFace::labelled, cmdPause,        DockContent::progress, TaskbarShows::progress},
    {DockState::running,         TextKey::runningPlay,  PlayFace::dot,     TextKey::check, CheckFace::hidden,   cmdCheck,        DockContent::running,  TaskbarShows::nothing},
    {DockState::failedNoBuild,   TextKey::unavailable,  PlayFace::plain,   TextKey::retry, CheckFace::labelled, cmdCheck,        DockContent::failure,  TaskbarShows::error},
    {DockState::failedWithBuild, TextKey::playOffline,  PlayFace::outline, TextKey::retry, CheckFace::labelled, cmdCheck,        DockContent::failure,  TaskbarShows::nothing},
    {DockState::ready,           TextKey::play,         PlayFace::solid,   TextKey::check, CheckFace::icon,     cmdCheck,        DockContent::ready,    TaskbarShows::nothing},
    {DockState::unavailable,     TextKey::unavailable,  PlayFace::plain,   TextKey::check, CheckFace::icon,     cmdCheck,        DockContent::idle,     TaskbarShows::nothing},
    {DockState::paused,          TextKey::playVersion,  PlayFace::outline, TextKey::resume,CheckFace::labelled, cmdResume,       DockContent::progress, TaskbarShows::paused},
}};
// clang-format on

// A row missing, repeated or out of place is a compile error.
constexpr bool rowsInStateOrder() {
  for (size_t i = 0; i < controlTable.size(); ++i) {
    if (controlTable[i].state != static_cast<DockState>(i)) return false;
  }
  return true;
}
static_assert(rowsInStateOrder(), "one row per dock state, in the order of DockState");

// The state of a state copy: a running game first, then a run under way,
// then a failure, then whether a verified build can be started.
DockState dockState(const uiState& s);

// The row of a state copy. The pause button of a busy row shows only while
// bytes are being downloaded: a check or the check before play has nothing
// to pause. A paused update that the release requires, or one with no
// verified build beside it, leaves nothing to play. Once the launcher
// closes nothing starts any more: the play button is disabled and the
// check button hidden, whatever the row.
ControlRow controlsOf(const uiState& s);

// What the P key asks for in a row: pause or resume where the check
// button offers one, else nothing (none).
std::optional<Command> pauseKeyCommand(const ControlRow& row);

// Whether a command starts an update run (check or resume).
constexpr bool startsRun(Command c) { return c == cmdCheck || c == cmdResume; }

// What a button asks for in a row.
Command commandOf(Control control, const ControlRow& row);

}  // namespace tarro
