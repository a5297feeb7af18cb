#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/wide.h"
#include "draw/dib.h"
#include "platform/fs.h"
#include "screen/buttons.h"
#include "screen/compose.h"
#include "screen/links.h"
#include "screen/screen_input.h"
#include "ui/play_task.h"
#include "ui/update_worker.h"
#include "update/install/store.h"
#include "update/updater.h"
#include "window/input.h"
#include "window/live_window.h"
#include "window/taskbar.h"

namespace tarro {

namespace {

DesignPoint designPoint(HWND h, POINT p) {
  RECT client{};
  if (!ScreenToClient(h, &p) || !GetClientRect(h, &client)) return {};
  const int w = client.right, ht = client.bottom;
  if (w <= 0 || p.x < 0 || p.x >= w || p.y < 0 || p.y >= ht) return {};
  // Both axes by the width, like the composition.
  const double scale = w / 980.0;
  return {true, p.x / scale, p.y / scale};
}

// Whether the link under the pointer changed; the frame showing it is composed by the tick.
bool trackLinkHover(ScreenState& screen, POINT pointer) {
  std::string id;
  DesignPoint at = designPoint(screen.window, pointer);
  // A window in the background shows no link hover: the click would only bring it forward.
  if (at.inside && GetForegroundWindow() == screen.window) {
    id = hitLink(screen.frame.links, at.x, at.y);
  }
  if (id == screen.input.hoverLink) return false;
  screen.input.hoverLink = id;
  if (int row = menuRowOfLink(id); row >= 0) screen.input.menuIndex = row;
  return true;
}

void trackButtonHover(ScreenState& screen, POINT pointer) {
  HWND w = WindowFromPoint(pointer);
  if (!isControl(screen, w)) w = nullptr;
  if (w == screen.hoverButton) return;
  invalidate(screen.hoverButton);
  invalidate(w);
  screen.hoverButton = w;
}

}  // namespace

DesignPoint cursorDesign(const ScreenState& screen) {
  POINT p{};
  if (!GetCursorPos(&p)) return {};
  return designPoint(screen.window, p);
}

namespace {

// The proof switch: the pieces just composed must leave the frame a whole
// composition of the same state gives. A difference is a box some panel
// draws outside, or content a change key does not see.
void proveFrame(WindowState& state, const FrameModel& frame, const std::vector<rect>& areas) {
  const ScreenState& screen = state.screen;
  const uiState& s = frame.state;
  const std::optional<rect> wrong =
      frameDifference(*screen.backBuffer, state.background.buffer(), state.text, frame);
  if (!wrong) return;
  auto box = [](const rect& r) {
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d-%d,%d", int(r.Left), int(r.Top), int(r.Right),
                  int(r.Bottom));
    return std::string(text);
  };
  std::string line = "frame differs from a whole composition in ";
  line += box(*wrong);
  line += " after composing";
  for (const rect& a : areas) line.append(" ").append(box(a));
  line.append(" (phase \"")
      .append(phaseName(s.phase()))
      .append(s.busy ? "\", busy)\n" : "\", idle)\n");
  if (auto file = File::openAppend(screen.proofLog)) {
    (void)file->writeAll(line);
    (void)file->close();
  }
}

}  // namespace

void refreshFrame(WindowState& state) {
  if (!state.screen.backBuffer || state.screen.paintOff) return;
  refreshFrame(state, frameModel(snapshot(), state.screen.input));
}

void refreshFrame(WindowState& state, const FrameModel& frame) {
  ScreenState& screen = state.screen;
  if (!screen.backBuffer || screen.paintOff) return;
  const std::vector<rect> areas = composeChanges(*screen.backBuffer, state.background.buffer(),
                                                 state.text, screen.composed, frame, screen.frame);
  const rect all{0, 0, screen.backBuffer->w, screen.backBuffer->h};
  if (!screen.proofLog.empty() && !areas.empty() && !(areas.size() == 1 && areas[0] == all)) {
    proveFrame(state, frame, areas);
  }
  for (const rect& area : areas) {
    const RECT changed{area.Left, area.Top, area.Right, area.Bottom};
    InvalidateRect(screen.window, &changed, FALSE);
    // A button shows the piece of the frame under it, so one over what changed paints again.
    for (Control c : allControls) {
      HWND control = screen.controls[c];
      RECT placed{};
      if (!control || !GetWindowRect(control, &placed)) continue;
      MapWindowPoints(nullptr, screen.window, reinterpret_cast<POINT*>(&placed), 2);
      RECT both{};
      if (!IntersectRect(&both, &placed, &changed)) continue;
      screen.faces[c].stale = true;
      // A hidden button (the check button while busy) paints nothing; its
      // stale face is drawn again when it shows.
      if (IsWindowVisible(control)) invalidate(control);
    }
  }
}

void recomposeAll(WindowState& state) {
  ScreenState& screen = state.screen;
  screen.composed.valid = false;
  for (ControlFace& face : screen.faces) face.stale = true;
  refreshFrame(state);
  for (HWND control : screen.controls) invalidate(control);
}

void relayout(WindowState& state) {
  ScreenState& screen = state.screen;
  HWND h = screen.window;
  RECT client{};
  GetClientRect(h, &client);
  const int w = client.right, ht = client.bottom;
  // A minimised window reports 0 x 0: keep what was made for the real size.
  if (w < 1 || ht < 1) return;
  state.background.load(w, ht);
  if (!screen.backBuffer || screen.backBuffer->w != w || screen.backBuffer->h != ht) {
    screen.backBuffer.reset();
    screen.backBuffer = newDIB(w, ht);
    screen.composed.valid = false;
  }
  screen.placedRects.reset();
  positionControls(screen, state.text, controlsView(snapshot(), screen.input.menuOpen));
  // Composed now: a paint only copies the kept frame.
  refreshFrame(state);
  invalidate(h);
}

void tick(WindowState& state) {
  ScreenState& screen = state.screen;
  HWND h = screen.window;
  const uiState s = snapshot();
  WindowFacts facts;
  facts.iconic = IsIconic(h);
  facts.visible = IsWindowVisible(h);
  facts.smokeRun = state.smokeRun;
  facts.haveUpdater = state.updater != nullptr;
  bool hoverMoved = false;
  if (pointerLookupDue(state.tick.pointer, static_cast<uint32_t>(GetMessagePos()))) {
    POINT pointer{};
    if (GetCursorPos(&pointer)) {
      hoverMoved = trackLinkHover(screen, pointer);
      trackButtonHover(screen, pointer);
    }
  }
  if (screen.input.menuOpen && GetForegroundWindow() != h) openMenu(state, false);
  // One read of each clock per tick, into the tick's one frame: the
  // minutes of play it compares are the ones it draws. The one place the
  // animation moves on is a busy frame the window shows.
  screen.input.clock.wall = now();
  if (s.busy && !facts.iconic) {
    screen.input.clock.tick = state.tick.tickCount + 1;
    screen.input.clock.animation = nowSeconds();
  }
  const FrameModel frame = frameModel(s, screen.input);
  const TickPlan plan = planTick(frame, state.tick, facts);

  if (plan.changed) refreshButtons(screen, state.text, frame);
  if (plan.setTitle) SetWindowTextW(h, wide(plan.title).value_or(L"").c_str());
  if (plan.invalidateWindow || hoverMoved) refreshFrame(state, frame);
  if (plan.invalidatePlay) invalidate(screen.controls[Control::play]);

  taskbarProgress(h, plan.taskbar.state, plan.taskbar.done, plan.taskbar.total);
  if (plan.flash) flashIfBackground(h);
  if (plan.move == WindowMove::minimize) ShowWindow(h, SW_MINIMIZE);
  // Restored without activation: the player is busy elsewhere when the game ends.
  if (plan.move == WindowMove::restoreQuietly) ShowWindow(h, SW_SHOWNOACTIVATE);

  // The full run a launcher start makes checks the build the game ran
  // from, and repairs or updates it.
  if (plan.pollRunningGame && state.worker && pollRunningGame(*state.updater)) {
    (void)state.worker->checkUpdate(*state.updater);
  }

  if (plan.endSmokeRun) {
    // A failed write still closes: the test reading it reports the missing file.
    (void)atomicJSON(joinPath(state.root, smokeResultFileName),
                     SmokeResult{std::string(phaseName(s.phase())), s.ready});
    PostMessageW(h, WM_CLOSE, 0, 0);
  }
}

}  // namespace tarro
