// The status dock: a moving progress bar while busy, a summary otherwise.
#include "draw/canvas.h"
#include "screen/dock_model.h"
#include "screen/looks.h"
#include "screen/panel_model.h"
#include "screen/panels.h"
#include "screen/screen_input.h"
#include "ui/strings.h"

namespace tarro {

namespace {

constexpr rgb warningOutline{255, 122, 92};
constexpr rgb track{28, 37, 48};

void progressView(const ScreenPainter& p, const uiState& s, double R, double t) {
  const DockProgress d = dockProgress(s);
  const double W = R - 52;
  const rgb bar = phaseColour(s.displayPhase());
  {
    canvas c(p);
    const double y0 = dockBarBand.top, y1 = dockBarBand.bottom;
    c.fill(52, y0, R, y1, 4, argb(track, 1), argb(track, 1));
    if (d.determinate) {
      if (d.fraction > 0) {
        const double end = 52 + W * d.fraction;
        c.fill(52, y0, end, y1, 4, argb(bar, 1), argb(bar, 1));
        c.clip(52, y0, end, y1, 4);
        const double m = shimmerOffset(t, W * d.fraction);
        c.fillH(m - 8, y0, m + 52, y1, 0, argb(snow, 0), argb(snow, 0.35));
        c.unclip();
      }
    } else {
      c.clip(52, y0, R, y1, 4);
      const double m = cometOffset(t, W);
      c.fillH(m - 68, y0, m + 52, y1, 4, argb(bar, 0), argb(bar, 1));
      c.unclip();
    }
  }
  const ts percentStyle{24, 700, true};
  const double Ip = d.percent.empty() ? 0 : p.w(d.percent, percentStyle);
  const ts labelStyle{17, 600};
  // The status line sits in the percentage's band, 6 and 2 units inside it.
  const double headTop = dockHeadingBand.top, headBottom = dockHeadingBand.bottom;
  put(p, p.fit(d.label, labelStyle, W - Ip - 16), 52, headTop + 6, R - Ip - 16, headBottom - 2,
      labelStyle, frost, textLeft);
  if (!d.percent.empty()) {
    put(p, d.percent, R - Ip - 8, headTop, R, headBottom, percentStyle, sky, textRight);
  }
  const ts lineStyle{13, 400};
  const double Kr = d.right.empty() ? 0 : p.w(d.right, lineStyle);
  const double lineTop = dockLinesBand.top, lineBottom = dockLinesBand.bottom;
  put(p, p.fit(d.left, lineStyle, W - Kr - 16), 52, lineTop, R - Kr - 12, lineBottom, lineStyle,
      slate, textLeft);
  if (!d.right.empty()) {
    put(p, d.right, R - Kr - 8, lineTop, R, lineBottom, lineStyle, slate, textRight);
  }
}

void summaryView(const ScreenPainter& p, const uiState& s, double R) {
  const DockSummary d = dockSummary(s, screenSettings().launcherVersion, wallClock(p.input));
  {
    canvas c(p);
    tile(c, d.colour, 52, 494);
    const uint32_t icon = argb(d.colour, 1);
    switch (d.variant) {
      case DockSummary::failure:
        c.arc(icon, 76, 518, 9, 0, 360, 2.2);
        c.line(icon, {76, 513, 76, 519}, 2.2);
        c.circle(76, 522.6, 1.3, icon);
        break;
      case DockSummary::running:
        c.poly(icon, {71, 510, 84, 518, 71, 526});
        break;
      default:
        c.line(icon, {68.5, 518.5, 73.5, 523.5, 84, 512.5}, 2.6);
    }
  }
  // A long title (Polish and Ukrainian failures) gives up size, down to 14,
  // before it gives up letters.
  const FittedText title = fitCaption([&p](std::string_view t, const ts& st) { return p.w(t, st); },
                                      d.title, ts{17, 600}, R - 116, 14);
  put(p, title.text, 116, 495, R, 519, title.style, frost, textLeft);
  const ts detailStyle{13, 400};
  if (d.variant != DockSummary::failure) {
    put(p, p.fit(d.detail, detailStyle, R - 116), 116, 523, R, 541, detailStyle, slate, textLeft);
    return;
  }
  // The detail and its link share the line: where both do not fit (the
  // Ukrainian failure beside its wide retry button) they give up size
  // together, down to 11, before the detail gives up letters.
  const std::string logs = translate(s.language, "link_logs");
  ts lineStyle = detailStyle, logsStyle{13, 600};
  double room = 0;
  for (double size = detailStyle.size;; size -= 1) {
    lineStyle.size = logsStyle.size = size;
    room = R - 116 - p.w(logs, logsStyle) - p.w(" \u00B7 ", lineStyle) - 8;
    if (size <= smallestCaptionSize || p.w(d.detail, lineStyle) <= room) break;
  }
  const std::string detail = p.fit(d.detail, lineStyle, room) + " \u00B7 ";
  const double I = p.w(detail, lineStyle);
  put(p, detail, 116, 523, 116 + I + 4, 541, lineStyle, slate, textLeft);
  link(p, "logs", logs, 116 + I, 521, logsStyle, sky);
}

}  // namespace

void drawDock(const ScreenPainter& p, const ControlRects& rects, const uiState& s) {
  const double t = animationSeconds(p.input);
  const bool failure = dockFailure(s);
  const double R = dockContentRight(rects, s);
  {
    canvas c(p);
    const DesignBox& d = dockBox;
    c.fill(d.x0, d.y0, d.x1, d.y1, dockRadius, argb(night, 0.82), argb(night, 0.82));
    c.stroke(d.x0, d.y0, d.x1, d.y1, dockRadius, 1,
             failure ? argb(warningOutline, 0.35) : argb(edge, 1));
    if (s.canPlay() && !failure) {
      const Halo h = playHalo(rects);
      c.glow(cyan, h.box.x0, h.box.y0, h.box.x1, h.box.y1, h.radius, h.opacity, h.spread);
    }
  }
  if (s.busy) {
    progressView(p, s, R, t);
  } else {
    summaryView(p, s, R);
  }
}

}  // namespace tarro
