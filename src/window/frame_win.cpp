#include <windows.h>

#include "base/wide.h"
#include "draw/artwork.h"
#include "draw/dib.h"
#include "platform/fs.h"
#include "screen/buttons.h"
#include "screen/compose.h"
#include "screen/links.h"
#include "screen/screen_input.h"
#include "ui/play_task.h"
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

void trackLinkHover(ScreenState& screen, POINT pointer) {
  std::string id;
  DesignPoint at = designPoint(screen.window, pointer);
  // A window in the background shows no link hover: the click would only bring it forward.
  if (at.inside && GetForegroundWindow() == screen.window) {
    id = hitLink(screen.frame.links, at.x, at.y);
  }
  if (id == screen.input.hoverLink) return;
  screen.input.hoverLink = id;
  if (int row = menuRowOfLink(id); row >= 0) screen.input.menuIndex = row;
  refreshFrame(screen);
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

void refreshFrame(ScreenState& screen) {
  if (!screen.backBuffer) return;
  for (const rect& area : composeChanges(*screen.backBuffer, screen.composed, snapshot(),
                                         screen.input, screen.frame)) {
    const RECT changed{area.Left, area.Top, area.Right, area.Bottom};
    InvalidateRect(screen.window, &changed, FALSE);
    // A button shows the piece of the frame under it, so one over what changed paints again.
    for (int id : {cmdPlay, cmdCheck, cmdLanguage}) {
      HWND control = screen.controls[id];
      RECT placed{};
      if (!control || !GetWindowRect(control, &placed)) continue;
      MapWindowPoints(nullptr, screen.window, reinterpret_cast<POINT*>(&placed), 2);
      RECT both{};
      if (!IntersectRect(&both, &placed, &changed)) continue;
      screen.faces[id].stale = true;
      invalidate(control);
    }
  }
}

void relayout(WindowState& state) {
  ScreenState& screen = state.screen;
  HWND h = screen.window;
  RECT client{};
  GetClientRect(h, &client);
  const int w = client.right, ht = client.bottom;
  // A minimised window reports 0 x 0: keep what was made for the real size.
  if (w < 1 || ht < 1) return;
  loadBase(w, ht);
  if (!screen.backBuffer || screen.backBuffer->w != w || screen.backBuffer->h != ht) {
    screen.backBuffer.reset();
    screen.backBuffer = newDIB(w, ht);
    screen.composed.valid = false;
  }
  screen.placedRects.reset();
  positionControls(screen, snapshot());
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
  facts.haveUpdater = sharedUpdater != nullptr;
  const TickPlan plan = planTick(s, state.tick, facts);

  if (plan.changed) refreshButtons(screen, s);
  if (plan.setTitle) SetWindowTextW(h, wide(plan.title).value_or(L"").c_str());
  if (pointerLookupDue(state.tick.pointer, static_cast<uint32_t>(GetMessagePos()))) {
    POINT pointer{};
    if (GetCursorPos(&pointer)) {
      trackLinkHover(screen, pointer);
      trackButtonHover(screen, pointer);
    }
  }
  if (screen.input.menuOpen && GetForegroundWindow() != h) openMenu(screen, false);
  if (plan.invalidateWindow) refreshFrame(screen);
  if (plan.invalidatePlay) invalidate(screen.controls[cmdPlay]);

  taskbarProgress(h, plan.taskbar.state, plan.taskbar.done, plan.taskbar.total);
  if (plan.flash) flashIfBackground(h);
  if (plan.move == WindowMove::minimize) ShowWindow(h, SW_MINIMIZE);
  // Restored without activation: the player is busy elsewhere when the game ends.
  if (plan.move == WindowMove::restoreQuietly) ShowWindow(h, SW_SHOWNOACTIVATE);

  if (plan.pollRunningGame) pollRunningGame(*sharedUpdater);

  if (plan.endSmokeRun) {
    // A failed write still closes: the test reading it reports the missing file.
    (void)atomicJSON(joinPath(state.root, smokeResultFileName),
                     SmokeResult{std::string(s.displayPhase()), s.ready});
    PostMessageW(h, WM_CLOSE, 0, 0);
  }
}

}  // namespace tarro
