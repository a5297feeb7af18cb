// The status dock: a moving progress bar while busy, a summary otherwise.
#include "draw/canvas.h"
#include "screen/dock_model.h"
#include "screen/looks.h"
#include "screen/panel_model.h"
#include "screen/panels.h"
#include "screen/screen_input.h"

namespace tarro {

namespace {

constexpr rgb warningOutline{255, 122, 92};
constexpr rgb track{28, 37, 48};

}  // namespace

// The right-hand text of each row is measured first and keeps its full width; the left-hand text
// is shortened to what remains.
void drawDockFigures(const ScreenPainter& p, const DockGeometry& g, const DockView& v) {
  const double L = dockBarLeft, R = g.contentRight, W = R - L;
  const DockView::Heading& heading = v.heading;
  const ts percentStyle{24, 700, true};
  // An absent percentage counts as zero width, so the label may then run to 16 units short of the
  // content's right end. With one 60 wide, it must stop 76 short.
  const double Ip = heading.percent.empty() ? 0 : p.w(heading.percent, percentStyle);
  const ts labelStyle{17, 600};
  // The status line sits in the percentage's band, 6 and 2 units inside it.
  const double headTop = g.heading.top, headBottom = g.heading.bottom;
  put(p, p.fit(heading.label, labelStyle, W - Ip - 16), L, headTop + 6, R - Ip - 16, headBottom - 2,
      labelStyle, frost, textLeft);
  if (!heading.percent.empty()) {
    put(p, heading.percent, R - Ip - 8, headTop, R, headBottom, percentStyle, sky, textRight);
  }
  const DockView::Lines& lines = v.lines;
  const ts lineStyle{13, 400};
  const double Kr = lines.right.empty() ? 0 : p.w(lines.right, lineStyle);
  const double lineTop = g.lines.top, lineBottom = g.lines.bottom;
  // The box ends 4 units past the width the text was fitted to, and still 4 short of where the
  // right-hand text's box begins.
  put(p, p.fit(lines.left, lineStyle, W - Kr - 16), L, lineTop, R - Kr - 12, lineBottom, lineStyle,
      slate, textLeft);
  if (!lines.right.empty()) {
    put(p, lines.right, R - Kr - 8, lineTop, R, lineBottom, lineStyle, slate, textRight);
  }
}

namespace {

// Draws the tile with its icon at fixed places, then the title and the detail from x 116 up to R,
// the only edge that moves with the buttons.
void summaryView(const ScreenPainter& p, const DockView& v, double R) {
  const DockView::Summary& d = v.summary;
  {
    canvas c(p);
    tile(c, d.colour, 52, 494);
    const uint32_t icon = argb(d.colour, 1);
    switch (d.content) {
      case DockContent::failure:
        // An exclamation mark in a ring: the stroke stops at 519 and the dot, centred at 522.6,
        // stays clear of it.
        c.arc(icon, 76, 518, 9, 0, 360, 2.2);
        c.line(icon, {76, 513, 76, 519}, 2.2);
        c.circle(76, 522.6, 1.3, icon);
        break;
      case DockContent::running:
        c.poly(icon, {71, 510, 84, 518, 71, 526});
        break;
      default:
        // Each content other than a failure or a running game gets this tick, so a new DockContent
        // value falls here until it has a case.
        c.line(icon, {68.5, 518.5, 73.5, 523.5, 84, 512.5}, 2.6);
    }
  }
  // A long title (Polish and Ukrainian failures) gives up size, down to 14,
  // before it gives up letters.
  const FittedText title = fitCaption([&p](std::string_view t, const ts& st) { return p.w(t, st); },
                                      d.title, ts{17, 600}, R - 116, 14);
  put(p, title.text, 116, 495, R, 519, title.style, frost, textLeft);
  const ts detailStyle{13, 400};
  if (d.content != DockContent::failure) {
    put(p, p.fit(d.detail, detailStyle, R - 116), 116, 523, R, 541, detailStyle, slate, textLeft);
    return;
  }
  // The detail and its link share the line: where both do not fit (the
  // Ukrainian failure beside its wide retry button) they give up size
  // together, down to 11, before the detail gives up letters.
  const std::string& logs = d.logs;
  ts lineStyle = detailStyle, logsStyle{13, 600};
  double room = 0;
  // The loop has no condition of its own: it ends at the first size where the detail fits, or at
  // the smallest caption size whether it fits or not. Both styles and the room keep the values of
  // that last size for the drawing below.
  for (double size = detailStyle.size;; size -= 1) {
    lineStyle.size = logsStyle.size = size;
    room = R - 116 - p.w(logs, logsStyle) - p.w(" \u00B7 ", lineStyle) - 8;
    if (size <= smallestCaptionSize || p.w(d.detail, lineStyle) <= room) break;
  }
  // The separator joins after the fitting, so shortening the detail cannot cut it off; its width
  // was already taken out of the room.
  const std::string detail = p.fit(d.detail, lineStyle, room) + " \u00B7 ";
  const double I = p.w(detail, lineStyle);
  put(p, detail, 116, 523, 116 + I + 4, 541, lineStyle, slate, textLeft);
  // The link starts where the measured detail and separator end, so both must be measured in the
  // size the loop settled on.
  link(p, "logs", logs, 116 + I, 521, logsStyle, sky, v.logsHovered);
}

}  // namespace

void drawDockFrame(const ScreenPainter& p, const DockGeometry& g, const DockView::Frame& frame) {
  canvas c(p);
  const DesignBox& d = g.box;
  // The frame goes down before the content in drawDock, because this fill would otherwise dim the
  // texts and the bar.
  c.fill(d.x0, d.y0, d.x1, d.y1, g.radius, argb(night, 0.82), argb(night, 0.82));
  c.stroke(d.x0, d.y0, d.x1, d.y1, g.radius, 1,
           frame.failure ? argb(warningOutline, 0.35) : argb(edge, 1));
  if (frame.glow) {
    const Halo& h = g.halo;
    c.glow(cyan, h.box.x0, h.box.y0, h.box.x1, h.box.y1, h.radius, h.opacity, h.spread);
  }
}

// With the content ending at 692 the track is 640 long, and a fraction of 0.42 fills it up to 52 +
// 268.8 = 320.8.
void drawDockBar(const ScreenPainter& p, const DockGeometry& g, const DockView::Bar& d,
                 const AnimationView& animation) {
  const double L = dockBarLeft, R = g.contentRight, W = R - L;
  const double t = animation.seconds;
  const double y0 = g.bar.top, y1 = g.bar.bottom;
  const rgb bar = d.colour;
  canvas c(p);
  c.fill(L, y0, R, y1, 4, argb(track, 1), argb(track, 1));
  if (d.determinate) {
    if (d.fraction > 0) {
      const double end = L + W * d.fraction;
      c.fill(L, y0, end, y1, 4, argb(bar, 1), argb(bar, 1));
      // The shimmer's piece is 60 wide and may be longer than the fill; the clip keeps it off the
      // empty track and inside the rounded ends.
      c.clip(L, y0, end, y1, 4);
      const double m = shimmerOffset(t, W * d.fraction);
      c.fillH(m - 8, y0, m + 52, y1, 0, argb(snow, 0), argb(snow, 0.35));
      c.unclip();
    }
  } else {
    // The comet is 120 long, clear at its tail and solid at its right end; the clip cuts off what
    // runs past the track.
    c.clip(L, y0, R, y1, 4);
    const double m = cometOffset(t, W);
    c.fillH(m - 68, y0, m + 52, y1, 4, argb(bar, 0), argb(bar, 1));
    c.unclip();
  }
}

void drawDock(const ScreenPainter& p, const DockGeometry& g, const DockView& v,
              const AnimationView& animation) {
  drawDockFrame(p, g, v.frame);
  drawDockContent(p, g, v, animation);
}

void drawDockContent(const ScreenPainter& p, const DockGeometry& g, const DockView& v,
                     const AnimationView& animation) {
  if (v.frame.busy) {
    drawDockBar(p, g, v.bar, animation);
    drawDockFigures(p, g, v);
  } else {
    summaryView(p, v, g.contentRight);
  }
}

}  // namespace tarro
