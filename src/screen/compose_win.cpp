// One whole frame, composed into the back buffer on every paint; and the
// child controls moved to where the frame says they are.
#include <windows.h>

#include "draw/artwork.h"
#include "screen/buttons.h"
#include "screen/compose.h"
#include "screen/panels.h"

namespace tarro {

void invalidate(WindowHandle w) {
  if (w) InvalidateRect(w, nullptr, FALSE);
}

ControlRects placeControls(const painter& p, const uiState& s) {
  return placeControls([&p](std::string_view text, const ts& t) { return p.w(text, t); }, s);
}

void positionControls(ScreenState& screen, const uiState& s) {
  if (!screen.backBuffer) return;
  RECT client{};
  GetClientRect(screen.window, &client);
  // A minimised window has no client area: its controls stay where they are.
  if (client.right < 1) return;
  const painter p{screen.backBuffer->dc, client.right / designWidth, 0, 0};
  const ControlRects table = placeControls(p, s);
  screen.frame.controls = table;
  for (int id : {playButton, checkButton, languageButton}) {
    if (screen.placedRects && (*screen.placedRects)[id] == table[id]) continue;
    const rect r = p.rect(table[id].Left, table[id].Top, table[id].Right, table[id].Bottom);
    SetWindowPos(screen.controls[id], nullptr, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  screen.placedRects = table;
}

void render(void* dc, int w, int h, bool drawControls, const ScreenInput& input,
            FrameRecord& record) {
  if (const dib* art = artBuffer()) {
    BitBlt(static_cast<HDC>(dc), 0, 0, w, h, static_cast<HDC>(art->dc), 0, 0, SRCCOPY);
  }
  const uiState s = snapshot();
  record.links.clear();
  const ScreenPainter p{{dc, w / designWidth, 0, 0}, input, record};
  record.controls = placeControls(p, s);
  const ControlRects& controls = record.controls;
  drawServerPill(p, controls.language.Left - 10, s);
  drawHero(p, s);
  drawNews(p, s);
  drawDock(p, controls, s);
  drawFooter(p, s);
  if (drawControls) {
    for (int id : {languageButton, checkButton, playButton}) {
      // The check button's window is hidden while busy or running.
      if (id == checkButton && (s.busy || s.running)) continue;
      ControlFlags f;
      f.enabled = id == playButton ? s.canPlay() : true;
      drawControl(p, id, controls[id], s, f);
    }
  }
  if (input.menuOpen) drawLanguageMenu(p, controls.language, s);
}

}  // namespace tarro
