// The play, check and language buttons: owner-drawn child windows that paint
// themselves over their own piece of the composed frame.
#include <windows.h>

#include <cmath>
#include <limits>

#include "base/wide.h"
#include "draw/dib.h"
#include "screen/buttons.h"
#include "screen/compose.h"
#include "screen/frame_parts.h"
#include "screen/layout.h"
#include "screen/panel_model.h"
#include "screen/panels.h"
#include "screen/screen_input.h"

namespace tarro {

namespace {

// Captions come from the translation tables, which hold no NUL.
void setCaption(HWND control, std::string_view text) {
  // Text that wide cannot convert leaves the caption empty.
  SetWindowTextW(control, wide(text).value_or(std::wstring()).c_str());
}

// The measure refers to the painter, so it must not outlive it.
TextWidth width(const painter& p) {
  return [&p](std::string_view text, const ts& t) { return p.w(text, t); };
}

void drawPlay(const ScreenPainter& p, const rect& r, const ControlsView& v, const ControlFlags& f,
              SpinnerPlace* spinnerOut) {
  const double L = r.Left, T = r.Top, R = r.Right, B = r.Bottom;
  const double cx = (L + R) / 2, cy = (T + B) / 2;
  const std::string& caption = v.playCaption;
  const PlayLook look = playLook(v.row, f.enabled);
  switch (look) {
    case PlayLook::outline: {
      {
        canvas c(p);
        c.fill(L, T, R, B, 14, argb(cyan, f.hovered ? 0.18 : 0.10),
               argb(cyan, f.hovered ? 0.18 : 0.10));
        c.stroke(L, T, R, B, 14, 1, argb(cyan, 1));
        if (f.focused) c.stroke(L + 3, T + 3, R - 3, B - 3, 11, 1.5, argb(cyan, 0.6));
      }
      const FittedText c = fitCaption(width(p), caption, ts{18, 700, true, 2}, R - L - 20);
      put(p, c.text, L + 6, T, R - 6, B, c.style, sky, textCenter);
      return;
    }
    case PlayLook::solid: {
      // The triangle's 30-unit column and the caption share the button, 12 units clear of
      // each side.
      const FittedText c = fitCaption(width(p), caption, ts{22, 700, true, 3}, R - L - 54);
      const double M = p.w(c.text, c.style);
      const double x0 = cx - (30 + M) / 2;
      {
        canvas c(p);
        const uint32_t fill = argb(solidPlayFill(f), 1);
        c.fill(L, T, R, B, 14, fill, fill);
        if (f.focused) c.stroke(L + 3, T + 3, R - 3, B - 3, 11, 2, argb(abyss, 0.85));
        c.poly(argb(abyss, 1), {x0 + 1, cy - 8, x0 + 15, cy, x0 + 1, cy + 8});
      }
      put(p, c.text, x0 + 30, T, x0 + 30 + M + 8, B, c.style, abyss, textLeft);
      return;
    }
    case PlayLook::disabled: {
      const DisabledPlay& d = v.disabled;
      // The spinner or the dot takes its column out of the button; without
      // one the caption has all but 12 units each side.
      const double room = d.marker == DisabledPlay::none ? R - L - 24 : R - L - 48;
      const FittedText c = fitCaption(width(p), caption, ts{15, 700, true, 2}, room);
      const double P = p.w(c.text, c.style);
      double x = cx - P / 2;
      if (d.marker == DisabledPlay::spinner) x = cx - (26 + P) / 2 + 26;
      if (d.marker == DisabledPlay::dot) x = cx - (22 + P) / 2 + 22;
      {
        canvas c(p);
        c.fill(L, T, R, B, 14, argb(d.fill, 1), argb(d.fill, 1));
        c.stroke(L, T, R, B, 14, 1, argb(d.outline, 1));
        if (d.marker == DisabledPlay::dot) c.circle(x - 13, cy, 5, argb(d.markerColour, 1));
      }
      put(p, c.text, x, T, x + P + 8, B, c.style, d.text, textLeft);
      // Last, so that the button without it plus the spinner alone is the whole button.
      if (d.marker == DisabledPlay::spinner) {
        const SpinnerPlace place{x - 15, cy, d.markerColour};
        if (spinnerOut) {
          *spinnerOut = place;
        } else {
          drawSpinner(p, place);
        }
      }
      return;
    }
  }
}

void drawCheck(const ScreenPainter& p, const rect& r, const ControlsView& v,
               const ControlFlags& f) {
  const double L = r.Left, T = r.Top, R = r.Right, B = r.Bottom;
  const double cx = (L + R) / 2, cy = (T + B) / 2;
  // The failure layout's retry button, and pause and resume, carry their
  // caption beside the glyph.
  const bool labelled = v.row.check == CheckFace::labelled;
  const std::string& label = v.checkCaption;
  const double N = labelled ? p.w(label, retryCaptionStyle) : 0;
  const double x = cx - (26 + N) / 2;
  {
    canvas c(p);
    const uint32_t fill = argb(checkFill(f), 1);
    c.fill(L, T, R, B, 14, fill, fill);
    c.stroke(L, T, R, B, 14, 1, argb(edge, 1));
    if (f.focused) c.stroke(L + 2, T + 2, R - 2, B - 2, 12, 1.5, argb(cyan, 0.9));
    // The button's command shows in its glyph: two bars pause, a
    // triangle resumes, the circular arrow checks.
    const uint32_t ink = argb(labelled ? frost : mist, 1);
    const double gx = labelled ? x + 9 : cx;
    if (v.row.checkCommand == cmdPause) {
      c.fill(gx - 6, cy - 7, gx - 2, cy + 7, 1, ink, ink);
      c.fill(gx + 2, cy - 7, gx + 6, cy + 7, 1, ink, ink);
    } else if (v.row.checkCommand == cmdResume) {
      c.poly(ink, {gx - 5, cy - 8, gx + 8, cy, gx - 5, cy + 8});
    } else {
      refreshIcon(c, ink, gx, cy);
    }
  }
  if (labelled) put(p, label, x + 26, T, x + 26 + N + 4, B, retryCaptionStyle, frost, textLeft);
}

void drawLanguage(const ScreenPainter& p, const rect& r, const ControlsView& v,
                  const ControlFlags& f) {
  const double L = r.Left, T = r.Top, R = r.Right, B = r.Bottom;
  const double cy = (T + B) / 2, gx = L + 19.5;
  {
    canvas c(p);
    c.fill(L, T, R, B, 16, argb(night, 0.72), argb(night, 0.72));
    c.stroke(L, T, R, B, 16, 1, argb(languageOutline(v.menuOpen, f.hovered), 1));
    // An open menu drops the focus ring; the outline colour shows that state instead.
    if (f.focused && !v.menuOpen) c.stroke(L + 2, T + 2, R - 2, B - 2, 14, 1.5, argb(cyan, 0.8));
    const uint32_t globe = argb(mist, 1);
    c.arc(globe, gx, cy, 6.8, 0, 360, 1.6);
    c.line(globe, {gx - 6.8, cy, gx + 6.8, cy}, 1.6);
    // ellipse takes its edges where arc takes a centre and a radius: this is the globe's narrow
    // meridian, as tall as its circle.
    c.ellipse(globe, gx - 3.2, cy - 6.8, gx + 3.2, cy + 6.8, 1.6);
    c.line(argb(slate, 1), {R - 22, cy - 2, R - 18, cy + 2, R - 14, cy - 2}, 1.8);
  }
  put(p, v.languageCaption, L + 35, T, R - 18, B, languageCaptionStyle, frost, textLeft);
}

}  // namespace

void refreshIcon(const canvas& c, uint32_t colour, double cx, double cy) {
  // From 330 the sweep of 300 degrees ends at 630, which is 270: the 60 degrees left open make
  // room for the arrowhead.
  c.arc(colour, cx, cy, 7.5, 330, 300, 2);
  c.poly(colour, {cx + 8.6, cy - 10.6, cx + 9.2, cy - 2.6, cx + 1.6, cy - 4.4});
}

void drawSpinner(const ScreenPainter& p, const SpinnerPlace& place) {
  canvas c(p);
  // The frame's animation clock, as the dock's bar: a paint between ticks
  // shows the spinner where the tick left it.
  const double start = std::fmod(400 * animationSeconds(p.input), 360);
  c.arc(argb(place.colour, 1), place.cx, place.cy, 7, start, 270, 2.2);
}

void drawControl(const ScreenPainter& p, Control c, const rect& r, const ControlsView& v,
                 const ControlFlags& f, SpinnerPlace* spinner) {
  switch (c) {
    case Control::play:
      drawPlay(p, r, v, f, spinner);
      break;
    case Control::check:
      drawCheck(p, r, v, f);
      break;
    case Control::language:
      drawLanguage(p, r, v, f);
      break;
  }
}

void drawControl(const ScreenPainter& p, Control c, const rect& r, const uiState& s,
                 const ControlFlags& f, SpinnerPlace* spinner) {
  drawControl(p, c, r, controlsView(s, p.input.menuOpen), f, spinner);
}

void refreshButtons(ScreenState& screen, TextCaches& cache, const FrameModel& frame) {
  // The buttons show nothing of the dock's figures: a report that changes
  // only those (most ticks of a download) leaves them alone.
  const ControlsView& v = frame.parts.controls;
  if (screen.buttonsShown == v) return;
  screen.buttonsShown = v;
  const auto& control = screen.controls;
  setCaption(control[Control::play], v.playCaption);
  EnableWindow(control[Control::play], v.row.playEnabled());
  setCaption(control[Control::check], v.checkCaption);
  EnableWindow(control[Control::check], v.row.checkShown());
  ShowWindow(control[Control::check], v.row.checkShown() ? SW_SHOWNA : SW_HIDE);
  setCaption(control[Control::language], v.languageCaption);
  positionControls(screen, cache, v);
  for (WindowHandle w : control) invalidate(w);
}

bool isControl(const ScreenState& screen, WindowHandle w) {
  if (!w) return false;
  for (WindowHandle c : screen.controls) {
    if (w == c) return true;
  }
  return false;
}

void paintControl(ScreenState& screen, TextCaches& cache, const void* drawItem) {
  const auto* item = static_cast<const DRAWITEMSTRUCT*>(drawItem);
  const std::optional<Control> which = controlOfId(static_cast<int>(item->CtlID));
  if (screen.paintOff || !which) return;
  const Control id = *which;
  RECT client{};
  GetClientRect(screen.window, &client);
  const double scale = client.right / designWidth;
  const int w = item->rcItem.right - item->rcItem.left;
  const int h = item->rcItem.bottom - item->rcItem.top;
  if (!(scale > 0) || w < 1 || h < 1) return;
  RECT onScreen{};
  GetWindowRect(item->hwndItem, &onScreen);
  POINT corners[2] = {{onScreen.left, onScreen.top}, {onScreen.right, onScreen.bottom}};
  MapWindowPoints(nullptr, screen.window, corners, 2);
  ControlFlags flags;
  flags.enabled = !(item->itemState & ODS_DISABLED);
  flags.hovered = item->hwndItem == screen.hoverButton;
  flags.pressed = item->itemState & ODS_SELECTED;
  flags.focused = (item->itemState & ODS_FOCUS) && !(item->itemState & ODS_NOFOCUSRECT);
  // The frame under the button, so that both show the same state; before
  // the first composition, the state as it is now.
  std::optional<FrameModel> fresh;
  if (!screen.composed.valid) fresh = frameModel(snapshot(), screen.input);
  const FrameModel& frame = fresh ? *fresh : screen.composed.frame;
  const rect& placed = screen.frame.controls[id];

  // The button without its spinner is kept while nothing it shows changes,
  // so a busy tick only draws the spinner over a copy of it.
  ControlFace& kept = screen.faces[id];
  const ControlLook look{
      flags.enabled,     flags.hovered,     flags.pressed,     flags.focused,      w,     h,
      int(corners[0].x), int(corners[0].y), int(client.right), int(client.bottom), placed};
  auto sized = [w, h](std::optional<dib>& d) {
    if (!d || d->w != w || d->h != h) {
      d.reset();
      d = newDIB(w, h);
    }
    return d.has_value();
  };
  // A control's own paint records nothing: the frame's record already holds its place.
  FrameRecord scratch;
  if (kept.stale || kept.shown != frame.parts.controls || kept.look != look || !kept.face ||
      kept.face->w != w || kept.face->h != h) {
    kept.shown.reset();
    if (!sized(kept.face)) return;  // the next invalidation tries again
    if (screen.backBuffer) {
      BitBlt(static_cast<HDC>(kept.face->dc), 0, 0, w, h, static_cast<HDC>(screen.backBuffer->dc),
             corners[0].x, corners[0].y, SRCCOPY);
    }
    kept.spinner.reset();
    SpinnerPlace spinner;
    spinner.cx = std::numeric_limits<double>::quiet_NaN();
    const ScreenPainter p{
        painterOn(*kept.face, cache, scale, corners[0].x / scale, corners[0].y / scale),
        frame.input, scratch};
    drawControl(p, id, placed, frame.parts.controls, flags, &spinner);
    if (!std::isnan(spinner.cx)) kept.spinner = spinner;
    GdiFlush();
    kept.shown = frame.parts.controls;
    kept.look = look;
    kept.stale = false;
  }
  if (!sized(kept.work)) return;
  BitBlt(static_cast<HDC>(kept.work->dc), 0, 0, w, h, static_cast<HDC>(kept.face->dc), 0, 0,
         SRCCOPY);
  if (kept.spinner) {
    const ScreenPainter p{
        painterOn(*kept.work, cache, scale, corners[0].x / scale, corners[0].y / scale),
        frame.input, scratch};
    drawSpinner(p, *kept.spinner);
  }
  GdiFlush();
  BitBlt(item->hDC, 0, 0, w, h, static_cast<HDC>(kept.work->dc), 0, 0, SRCCOPY);
}

}  // namespace tarro
