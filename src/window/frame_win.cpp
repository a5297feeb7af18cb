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
#include "update/store.h"
#include "update/updater.h"
#include "window/input.h"
#include "window/live_window.h"
#include "window/taskbar.h"

namespace tarro {

TickMemory tickMemory;
bool smokeRun = false;
std::string windowRoot;

namespace {

HWND asWindow(void* h) { return static_cast<HWND>(h); }

bool isControl(HWND w) {
  return w != nullptr && (w == controlWindows[cmdPlay] || w == controlWindows[cmdCheck] ||
                          w == controlWindows[cmdLanguage]);
}

void invalidate(HWND w) {
  if (w) InvalidateRect(w, nullptr, FALSE);
}

DesignPoint designPoint(POINT p) {
  HWND h = asWindow(mainWindow);
  RECT client{};
  if (!ScreenToClient(h, &p) || !GetClientRect(h, &client)) return {};
  const int w = client.right, ht = client.bottom;
  if (w <= 0 || p.x < 0 || p.x >= w || p.y < 0 || p.y >= ht) return {};
  // Both axes by the width, like the composition.
  const double scale = w / 980.0;
  return {true, p.x / scale, p.y / scale};
}

void trackLinkHover(HWND h, POINT pointer) {
  std::string id;
  DesignPoint at = designPoint(pointer);
  // A window in the background shows no link hover: the click would only bring it forward.
  if (at.inside && GetForegroundWindow() == h) id = hitLink(linkAreas, at.x, at.y);
  if (id == hoverLink) return;
  hoverLink = id;
  if (int row = menuRowOfLink(id); row >= 0) menuIndex = row;
  invalidate(h);
}

void trackButtonHover(POINT pointer) {
  HWND w = WindowFromPoint(pointer);
  if (!isControl(w)) w = nullptr;
  if (w == hoverButton) return;
  invalidate(asWindow(hoverButton));
  invalidate(w);
  hoverButton = w;
}

}  // namespace

DesignPoint cursorDesign() {
  POINT p{};
  if (!GetCursorPos(&p)) return {};
  return designPoint(p);
}

void relayout() {
  HWND h = asWindow(mainWindow);
  RECT client{};
  GetClientRect(h, &client);
  const int w = client.right, ht = client.bottom;
  // A minimised window reports 0 x 0: keep what was made for the real size.
  if (w < 1 || ht < 1) return;
  loadBase(w, ht);
  if (!backBuffer || backBuffer->w != w || backBuffer->h != ht) {
    backBuffer.reset();
    backBuffer = newDIB(w, ht);
  }
  placedRects.reset();
  positionControls(snapshot());
  invalidate(h);
}

void tick(void* hwnd) {
  HWND h = asWindow(hwnd);
  const uiState s = snapshot();
  WindowFacts facts;
  facts.iconic = IsIconic(h);
  facts.visible = IsWindowVisible(h);
  facts.smokeRun = smokeRun;
  facts.haveUpdater = sharedUpdater != nullptr;
  const TickPlan plan = planTick(s, tickMemory, facts);

  if (plan.changed) refreshButtons(s);
  if (plan.setTitle) SetWindowTextW(h, wide(plan.title).value_or(L"").c_str());
  if (pointerLookupDue(tickMemory.pointer, static_cast<uint32_t>(GetMessagePos()))) {
    POINT pointer{};
    if (GetCursorPos(&pointer)) {
      trackLinkHover(h, pointer);
      trackButtonHover(pointer);
    }
  }
  if (menuOpen && GetForegroundWindow() != h) openMenu(false);
  if (plan.invalidateWindow) invalidate(h);
  if (plan.invalidatePlay) invalidate(asWindow(controlWindows[cmdPlay]));

  taskbarProgress(h, plan.taskbar.state, plan.taskbar.done, plan.taskbar.total);
  if (plan.flash) flashIfBackground(h);
  if (plan.move == WindowMove::minimize) ShowWindow(h, SW_MINIMIZE);
  // Restored without activation: the player is busy elsewhere when the game ends.
  if (plan.move == WindowMove::restoreQuietly) ShowWindow(h, SW_SHOWNOACTIVATE);

  if (plan.pollRunningGame) pollRunningGame(*sharedUpdater);

  if (plan.endSmokeRun) {
    // A failed write still closes: the test reading it reports the missing file.
    (void)atomicJSON(joinPath(windowRoot, smokeResultFileName),
                     SmokeResult{std::string(s.displayPhase()), s.ready});
    PostMessageW(h, WM_CLOSE, 0, 0);
  }
}

}  // namespace tarro
