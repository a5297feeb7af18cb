// A frame composed into the back buffer, whole or where its content
// changed; and the child controls moved to where the frame says they are.
#include <windows.h>

#include <algorithm>
#include <cmath>

#include "screen/buttons.h"
#include "screen/compose.h"
#include "screen/panels.h"

namespace tarro {

void invalidate(WindowHandle w) {
  if (w) InvalidateRect(w, nullptr, FALSE);
}

ControlRects placeControls(const painter& p, const ControlsView& v) {
  return placeControls([&p](std::string_view text, const ts& t) { return p.w(text, t); },
                       v.languageCaption,
                       v.row.check == CheckFace::labelled ? v.checkCaption : std::string());
}

void positionControls(ScreenState& screen, TextCaches& cache, const ControlsView& v) {
  if (!screen.backBuffer) return;
  RECT client{};
  GetClientRect(screen.window, &client);
  // A minimised window has no client area: its controls stay where they are.
  if (client.right < 1) return;
  const painter p = painterOn(*screen.backBuffer, cache, client.right / designWidth);
  const ControlRects table = placeControls(p, v);
  screen.frame.controls = table;
  for (Control c : allControls) {
    if (screen.placedRects && (*screen.placedRects)[c] == table[c]) continue;
    const rect r = p.rect(table[c].Left, table[c].Top, table[c].Right, table[c].Bottom);
    SetWindowPos(screen.controls[c], nullptr, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  screen.placedRects = table;
}

rect devicePixels(const DesignBox& box, int w, int h) {
  const double scale = w / designWidth;
  auto at = [](double v, int limit) {
    return static_cast<int32_t>(std::clamp(v, 0.0, static_cast<double>(limit)));
  };
  rect r{at(std::floor(box.x0 * scale), w), at(std::floor(box.y0 * scale), h),
         at(std::ceil(box.x1 * scale), w), at(std::ceil(box.y1 * scale), h)};
  if (box.x1 >= designWidth) r.Right = w;
  if (box.y1 >= designHeight) r.Bottom = h;
  return r;
}

namespace {

bool meet(const rect& a, const rect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

bool holds(const rect& outer, const rect& inner) {
  return outer.Left <= inner.Left && outer.Top <= inner.Top && outer.Right >= inner.Right &&
         outer.Bottom >= inner.Bottom;
}

// Where the busy dock's rows lie, when no panel but the dock reaches into
// them: then their pixels are the artwork, the dock's panel and the rows'
// content alone.
std::optional<rect> dockRowsPiece(const FrameLayout& layout, int w, int h) {
  const rect at = devicePixels(layout.dock.busyRows(), w, h);
  for (int panel = 0; panel < framePanelCount; ++panel) {
    if (panel == dockPanel) continue;
    const DesignBox box = layout.box(FramePanel(panel));
    if (!box.empty() && meet(devicePixels(box, w, h), at)) return std::nullopt;
  }
  return at;
}

bool keptFor(const UnderDockRows& kept, int w, int h, const void* art, const FrameLayout& layout,
             const DockView::Frame& dock) {
  return kept.valid && kept.w == w && kept.h == h && kept.art == art &&
         kept.controls == layout.controls && kept.dock == dock;
}

// Called between the dock's panel and its content: the rows as they are now
// are what a busy tick starts from.
void keepDockRows(UnderDockRows& kept, const dib& target, const void* art,
                  const FrameLayout& layout, const DockView::Frame& dock, const rect& composed) {
  const int w = target.w, h = target.h;
  // Still what this composition leaves there.
  if (keptFor(kept, w, h, art, layout, dock)) return;
  kept.valid = false;
  const std::optional<rect> at = dockRowsPiece(layout, w, h);
  if (!dock.busy || !at || !holds(composed, *at)) return;
  const int bw = at->Right - at->Left, bh = at->Bottom - at->Top;
  if (!kept.pixels || kept.pixels->w != bw || kept.pixels->h != bh) {
    kept.pixels.reset();
    kept.pixels = newDIB(bw, bh);
    if (!kept.pixels) return;
  }
  if (!BitBlt(static_cast<HDC>(kept.pixels->dc), 0, 0, bw, bh, static_cast<HDC>(target.dc),
              at->Left, at->Top, SRCCOPY)) {
    return;
  }
  kept.at = *at;
  kept.w = w, kept.h = h, kept.art = art;
  kept.controls = layout.controls;
  kept.dock = dock;
  kept.valid = true;
}

// A piece of the busy dock's rows composed from their kept background:
// copied back, then the bar and the texts that reach into it, clipped to
// it. False, with nothing drawn, when the rows are not kept for this frame
// or the piece is not theirs alone.
bool composeDockRows(const dib& buffer, const void* art, TextCaches& cache,
                     const UnderDockRows& kept, const FrameModel& frame, const FrameLayout& layout,
                     const rect& area, FrameRecord& record) {
  const int w = buffer.w, h = buffer.h;
  const DockView& dock = frame.parts.dock;
  if (!dock.frame.busy || !keptFor(kept, w, h, art, layout, dock.frame)) return false;
  const std::optional<rect> at = dockRowsPiece(layout, w, h);
  if (!at || *at != kept.at || !holds(kept.at, area)) return false;
  const rect bar = devicePixels(layout.dock.barRows(), w, h);
  const bool texts = !holds(bar, area);
  HDC hdc = static_cast<HDC>(buffer.dc);
  // The texts keep to the context's clip, as in a composition of the piece.
  HRGN clip = nullptr;
  if (texts) {
    clip = CreateRectRgn(area.Left, area.Top, area.Right, area.Bottom);
    if (!clip) return false;
    if (SelectClipRgn(hdc, clip) == ERROR) {
      DeleteObject(clip);
      return false;
    }
  }
  BitBlt(hdc, area.Left, area.Top, area.Right - area.Left, area.Bottom - area.Top,
         static_cast<HDC>(kept.pixels->dc), area.Left - kept.at.Left, area.Top - kept.at.Top,
         SRCCOPY);
  painter p = painterOn(buffer, cache, w / designWidth);
  p.target.limitX0 = area.Left, p.target.limitY0 = area.Top;
  p.target.limitX1 = area.Right, p.target.limitY1 = area.Bottom;
  FrameRecord own;
  own.texts = record.texts;
  if (meet(bar, area)) {
    // Filled straight into the pixels: the bar needs no GDI+ graphics, and
    // a painter without a device context makes none.
    painter fills = p;
    fills.dc = nullptr;
    drawDockBar({fills, frame.input, own}, layout.dock, dock.bar, frame.parts.animation);
  }
  if (texts) {
    drawDockFigures({p, frame.input, own}, layout.dock, dock);
    SelectClipRgn(hdc, nullptr);
    DeleteObject(clip);
  }
  return true;
}

}  // namespace

void drawPanel(const ScreenPainter& p, FramePanel panel, const FrameLayout& layout,
               const FrameModel::Parts& views) {
  switch (panel) {
    case pillPanel:
      drawServerPill(p, layout.pill, views.pill);
      return;
    case heroPanel:
      drawHero(p, views.hero);
      return;
    case newsPanel:
      drawNews(p, views.news);
      return;
    case dockPanel:
      drawDock(p, layout.dock, views.dock, views.animation);
      return;
    case footerPanel:
      drawFooter(p, views.footer);
      return;
    case menuPanel:
      if (layout.menu) drawLanguageMenu(p, *layout.menu, views.menu);
      return;
  }
}

rect render(const dib& target, const dib* art, TextCaches& cache, bool drawControls,
            const uiState& s, const ScreenInput& input, FrameRecord& record, const rect* area) {
  return render(target, art, cache, drawControls, frameModel(s, input), record, area);
}

rect render(const dib& target, const dib* art, TextCaches& cache, bool drawControls,
            const FrameModel& model, FrameRecord& record, const rect* area,
            UnderDockRows* underRows) {
  const FrameModel::Parts& views = model.parts;
  HDC hdc = static_cast<HDC>(target.dc);
  const int w = target.w, h = target.h;
  if (area && (area->Right <= area->Left || area->Bottom <= area->Top)) return *area;
  // GDI's texts keep to the context's clip, the canvas's shapes to the
  // painter's limit: both are set to the area. A clip that cannot be set
  // would let every panel drawn again put its texts whole over what the
  // frame already holds: without one the frame is composed whole.
  HRGN clip = nullptr;
  if (area) {
    clip = CreateRectRgn(area->Left, area->Top, area->Right, area->Bottom);
    if (clip && SelectClipRgn(hdc, clip) == ERROR) {
      DeleteObject(clip);
      clip = nullptr;
    }
    if (!clip) area = nullptr;
  }
  const rect r = area ? *area : rect{0, 0, w, h};
  if (art) {
    BitBlt(hdc, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top, static_cast<HDC>(art->dc),
           r.Left, r.Top, SRCCOPY);
  }
  painter frame = painterOn(target, cache, w / designWidth);
  if (area) {
    frame.target.limitX0 = r.Left, frame.target.limitY0 = r.Top;
    frame.target.limitX1 = r.Right, frame.target.limitY1 = r.Bottom;
  }
  const FrameLayout layout = frameLayout(placeControls(frame, views.controls), views);
  record.controls = layout.controls;
  const ControlRects& controls = layout.controls;
  auto draw = [&](FramePanel panel) {
    const DesignBox box = layout.box(panel);
    // A panel with no box (the closed menu) has nothing on screen; one
    // outside the area keeps what it last recorded.
    if (box.empty() || !meet(devicePixels(box, w, h), r)) {
      if (box.empty() || !area) record.panelLinks[panel].clear();
      return;
    }
    FrameRecord own;
    own.texts = record.texts;
    const ScreenPainter p{frame, model.input, own};
    if (panel == dockPanel && underRows) {
      drawDockFrame(p, layout.dock, views.dock.frame);
      keepDockRows(*underRows, target, art ? art->bits : nullptr, layout, views.dock.frame, r);
      drawDockContent(p, layout.dock, views.dock, views.animation);
    } else {
      drawPanel(p, panel, layout, views);
    }
    record.panelLinks[panel] = std::move(own.links);
  };
  for (FramePanel panel : {pillPanel, heroPanel, newsPanel, dockPanel, footerPanel}) draw(panel);
  if (drawControls) {
    const ScreenPainter p{frame, model.input, record};
    const ControlRow& row = views.controls.row;
    for (Control c : {Control::language, Control::check, Control::play}) {
      // The check button's window is hidden while it cannot start a check.
      if (c == Control::check && !row.checkShown()) continue;
      ControlFlags f;
      f.enabled = c == Control::play ? row.playEnabled() : true;
      drawControl(p, c, controls[c], views.controls, f);
    }
  }
  draw(menuPanel);

  // The menu's box comes first, so it is searched last: it catches only
  // what no row and no panel claims (drawLanguageMenu records it first).
  record.links.clear();
  const std::vector<linkArea>& menu = record.panelLinks[menuPanel];
  if (!menu.empty()) record.links.push_back(menu.front());
  for (int panel = 0; panel < framePanelCount; ++panel) {
    const std::vector<linkArea>& own = record.panelLinks[panel];
    const size_t from = panel == menuPanel && !own.empty() ? 1 : 0;
    record.links.insert(record.links.end(), own.begin() + from, own.end());
  }
  if (clip) {
    SelectClipRgn(hdc, nullptr);
    DeleteObject(clip);
  }
  return r;
}

std::vector<rect> composeChanges(const dib& buffer, const dib* art, TextCaches& cache,
                                 ComposedFrame& composed, const FrameModel& frame,
                                 FrameRecord& record) {
  const void* artPixels = art ? art->bits : nullptr;
  const bool kept = composed.valid && composed.w == buffer.w && composed.h == buffer.h &&
                    composed.art == artPixels;
  const std::vector<DesignBox> boxes =
      changedBoxes(kept ? &composed.frame.parts : nullptr, frame.parts, record.controls);
  std::vector<rect> areas;
  const rect all{0, 0, buffer.w, buffer.h};
  const FrameLayout layout = frameLayout(record.controls, frame.parts);
  for (const DesignBox& box : boxes) {
    const rect area = devicePixels(box, buffer.w, buffer.h);
    if (kept && composeDockRows(buffer, artPixels, cache, composed.underDockRows, frame, layout,
                                area, record)) {
      areas.push_back(area);
      continue;
    }
    const rect done = render(buffer, art, cache, false, frame, record,
                             area == all ? nullptr : &area, &composed.underDockRows);
    areas.push_back(done);
    // Composed whole (no clip could be set): the other pieces are in it.
    if (done == all) {
      areas = {all};
      break;
    }
  }
  composed.valid = true;
  composed.w = buffer.w, composed.h = buffer.h;
  composed.art = artPixels;
  composed.frame = frame;
  return areas;
}

std::optional<rect> frameDifference(const dib& kept, const dib* art, TextCaches& cache,
                                    const FrameModel& frame) {
  auto whole = newDIB(kept.w, kept.h);
  if (!whole) return std::nullopt;
  FrameRecord record;
  render(*whole, art, cache, false, frame, record);
  GdiFlush();
  const auto a = kept.pixels(), b = whole->pixels();
  std::optional<rect> box;
  for (int y = 0; y < kept.h; ++y) {
    for (int x = 0; x < kept.w; ++x) {
      const size_t i = (size_t(y) * kept.w + x) * 4;
      // The fourth byte is no part of the picture.
      if (a[i] == b[i] && a[i + 1] == b[i + 1] && a[i + 2] == b[i + 2]) continue;
      if (!box) {
        box = rect{x, y, x + 1, y + 1};
        continue;
      }
      box->Left = std::min(box->Left, x);
      box->Right = std::max(box->Right, x + 1);
      box->Top = std::min(box->Top, y);
      box->Bottom = std::max(box->Bottom, y + 1);
    }
  }
  return box;
}

}  // namespace tarro
