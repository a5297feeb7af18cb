#pragma once
// What one frame-timer tick does, decided from a state copy and what the
// previous ticks remembered. The window code only carries the plan out, so
// the redraw, taskbar, flash, minimise and smoke-run rules run natively too.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "screen/frame_parts.h"
#include "ui/ui_state.h"

namespace tarro {

// The ITaskbarList3 progress states the launcher shows.
enum TaskbarState : int {
  taskbarNoProgress = 0,
  taskbarIndeterminate = 1,
  taskbarNormal = 2,
  taskbarError = 4,
  taskbarPaused = 8,
};

struct TaskbarTarget {
  int state = taskbarNoProgress;
  uint64_t done = 0;
  uint64_t total = 0;
};

// The taskbar button for a state, as its row of the control table says: a
// full red bar after an error, a filling bar while bytes are counted and the
// moving bar otherwise while busy, the paused bar at the bytes done while
// the player has the download paused, else none.
TaskbarTarget taskbarTarget(const uiState& s);

// When a tick looks the pointer up for hover. Under Wine that lookup is a
// round trip to the X server (about a quarter of a millisecond, most of an
// idle tick), so it is made only when something says the pointer or the
// windows under it may have moved: a mouse, activation, move or paint
// message since the last lookup (nudged), or a new position in the timer
// message. Failing those, every pointerRecheckTicks-th tick looks anyway,
// for a pointer that left the window unseen.
inline constexpr int pointerRecheckTicks = 8;

struct PointerWatch {
  bool nudged = true;  // the first tick always looks
  uint32_t lastMessagePosition = 0;
  int quietTicks = 0;
};

// Whether this tick looks the pointer up; messagePosition is the packed
// pointer position of the timer message (GetMessagePos).
bool pointerLookupDue(PointerWatch& watch, uint32_t messagePosition);

// Kept between ticks on the window thread.
struct TickMemory {
  // What the frame of the previous tick showed; none before the first.
  std::optional<FrameModel::Parts> lastFrame;
  std::optional<Phase> lastPhase;
  bool downloadSeen = false;
  bool minimizedForGame = false;
  bool launchRequested = false;  // set by the play command
  bool smokeEnded = false;
  int64_t tickCount = 0;
  PointerWatch pointer;
};

// The window as the tick finds it.
struct WindowFacts {
  bool iconic = false;
  bool visible = false;
  bool smokeRun = false;
  bool haveUpdater = false;
};

enum class WindowMove { none, minimize, restoreQuietly };

struct TickPlan {
  bool changed = false;   // refresh captions and placement
  bool setTitle = false;  // give the window `title`
  std::string title;
  bool invalidateWindow = false;
  bool invalidatePlay = false;  // the spinner moves while busy
  TaskbarTarget taskbar;
  bool flash = false;  // a download ended while the player looked away
  WindowMove move = WindowMove::none;
  bool pollRunningGame = false;  // ask whether an unwatched game still runs
  bool endSmokeRun = false;      // write smoke-result.json and close
};

// One tick's decisions from the tick's frame; updates the memory as the
// tick does.
TickPlan planTick(const FrameModel& frame, TickMemory& memory, const WindowFacts& facts);
// The frame of s with nothing hovered, no menu and the wall clock at `at`.
TickPlan planTick(const uiState& s, TickMemory& memory, const WindowFacts& facts, TimePoint at);

// The smoke-test switch: only a build that allows plain HTTP honours it.
bool smokeRunActive(bool insecureAllowed, std::string_view smokeVariable);

// smoke-result.json
struct SmokeResult {
  std::string Phase;
  bool Ready = false;
  template <class V>
  void fields(V& v) {
    v("phase", Phase);
    v("ready", Ready);
  }
};

inline constexpr const char* smokeResultFileName = "smoke-result.json";
// Where the frame proof switch appends each difference it finds.
inline constexpr const char* frameProofFileName = "frame-proof.log";

}  // namespace tarro
