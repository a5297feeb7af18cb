// One whole frame, composed into the back buffer on every paint; and the
// child controls moved to where the frame says they are.
#include <windows.h>

#include "draw/artwork.h"
#include "screen/buttons.h"
#include "screen/compose.h"
#include "screen/links.h"
#include "screen/panels.h"
#include "screen/screen_input.h"
#include "screen/text_trace.h"

namespace tarro {

void* mainWindow = nullptr;
std::array<void*, 4> controlWindows{};
void* hoverButton = nullptr;
std::optional<dib> backBuffer;
std::optional<ControlRects> placedRects;

void put(const painter& p, std::string_view text, double x0, double y0, double x1, double y1,
         const ts& t, rgb c, unsigned flags) {
  p.txt(text, x0, y0, x1, y1, t, c, flags);
  if (textTrace) textTrace->push_back({std::string(text), x0, y0, x1, y1, p.w(text, t), flags});
}

ControlRects placeControls(const painter& p, const uiState& s) {
  return placeControls([&p](std::string_view text, const ts& t) { return p.w(text, t); }, s);
}

void positionControls(const uiState& s) {
  if (!backBuffer) return;
  RECT client{};
  GetClientRect(static_cast<HWND>(mainWindow), &client);
  const painter p{backBuffer->dc, client.right / designWidth, 0, 0};
  const ControlRects table = placeControls(p, s);
  controlRects = table;
  for (int id : {playButton, checkButton, languageButton}) {
    if (placedRects && (*placedRects)[id] == table[id]) continue;
    const rect r = p.rect(table[id].Left, table[id].Top, table[id].Right, table[id].Bottom);
    SetWindowPos(static_cast<HWND>(controlWindows[id]), nullptr, r.Left, r.Top, r.Right - r.Left,
                 r.Bottom - r.Top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  placedRects = table;
}

void render(void* dc, int w, int h, bool drawControls) {
  if (const dib* art = artBuffer()) {
    BitBlt(static_cast<HDC>(dc), 0, 0, w, h, static_cast<HDC>(art->dc), 0, 0, SRCCOPY);
  }
  const uiState s = snapshot();
  linkAreas.clear();
  const painter p{dc, w / designWidth, 0, 0};
  controlRects = placeControls(p, s);
  drawServerPill(p, controlRects.language.Left - 10, s);
  drawHero(p, s);
  drawNews(p, s);
  drawDock(p, controlRects, s);
  drawFooter(p, s);
  if (drawControls) {
    for (int id : {languageButton, checkButton, playButton}) {
      // The check button's window is hidden while busy or running.
      if (id == checkButton && (s.busy || s.running)) continue;
      ControlFlags f;
      f.enabled = id == playButton ? s.canPlay() : true;
      drawControl(p, id, controlRects[id], s, f);
    }
  }
  if (menuOpen) drawLanguageMenu(p, controlRects.language, s);
}

}  // namespace tarro
