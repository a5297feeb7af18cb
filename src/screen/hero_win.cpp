// The hero column, the store badges and the server pill.
#include "draw/canvas.h"
#include "screen/links.h"
#include "screen/panel_model.h"
#include "screen/panels.h"
#include "screen/screen_input.h"

namespace tarro {

namespace {

constexpr rgb badgeOutline{91, 100, 112};
constexpr rgb badgeSmallText{208, 214, 222};

// The apple: fourteen points mirrored about the centre line, 16.8 wide, from
// 7.2 above to 10 below the centre, dented at the stalk and at the base.
constexpr double appleHalf[][2] = {{3.0, -7.2}, {6.6, -6.6}, {8.4, -3.0},
                                   {8.2, 2.2},  {6.4, 7.0},  {3.6, 10.0}};

// The outline runs from the dent at the stalk down the right half, through the dent at the base
// and back up the left half. cx and cy are the centre, unlike playGlyph's corner.
void appleGlyph(const canvas& c, double cx, double cy) {
  std::vector<double> pts{cx, cy - 5.8};
  for (const auto& p : appleHalf) pts.insert(pts.end(), {cx + p[0], cy + p[1]});
  pts.insert(pts.end(), {cx, cy + 8.4});
  // Walked backwards so that the outline goes on round instead of crossing itself; the 5 is the
  // last index of appleHalf and has to follow its length.
  for (int i = 5; i >= 0; --i) pts.insert(pts.end(), {cx - appleHalf[i][0], cy + appleHalf[i][1]});
  c.curve(argb(snow, 1), pts, 0.5);
  // The bite is a disc in the badge's own black laid over the body, so it must come after the body
  // and suits only a black ground.
  c.circle(cx + 9.6, cy - 1.2, 3.6, argb(black, 1));
  c.curve(argb(snow, 1),
          {cx + 0.4, cy - 8.2, cx + 2.2, cy - 12.4, cx + 5.6, cy - 13.6, cx + 4.0, cy - 9.8}, 0.6);
}

// x and y are the badge's top left corner. The four pieces share their corner points so that no
// gap shows between them: the upper one lies 0.7 of the way from the upper left corner to the tip,
// at 19 + 11.9 = 30.9 and 16 + 7.7 = 23.7.
void playGlyph(const canvas& c, double x, double y) {
  const double ulx = x + 19, uly = y + 16, llx = x + 19, lly = y + 38, tipx = x + 36, tipy = y + 27;
  const double inx = x + 27.5, iny = y + 27;
  const double ucx = x + 30.9, ucy = y + 23.7, lcx = x + 30.9, lcy = y + 30.3;
  c.poly(argb({47, 180, 255}, 1), {ulx, uly, inx, iny, llx, lly});
  c.poly(argb({54, 211, 122}, 1), {ulx, uly, ucx, ucy, inx, iny});
  c.poly(argb({255, 75, 92}, 1), {llx, lly, inx, iny, lcx, lcy});
  c.poly(argb({255, 200, 61}, 1), {ucx, ucy, tipx, tipy, lcx, lcy, inx, iny});
}

}  // namespace

// Lays the column out downwards: all that follows the title is placed from where its last line
// ended, so a one-line title pulls the rest up.
void drawHero(const ScreenPainter& p, const HeroView& view) {
  const HeroView::Texts& text = view.texts;
  put(p, text.label, 32, 108, 480, 126, ts{14, 700, true, 3}, sky, textLeft);

  const std::string& title = text.title;
  // Counts up to three lines, one more than are drawn, so that a size at which the title overflows
  // two lines can be told from one that fits.
  const double size = heroTitleSize([&](double at) {
    return p.wrap(title, ts{at, 700, true, 0.3}, 440, 3).size();
  });
  const ts titleStyle{size, 700, true, 0.3};
  double y = 134;
  for (const std::string& line : p.wrap(title, titleStyle, 440, 2)) {
    // The box reaches 12 units beyond the line's step on both sides, so neighbouring boxes overlap
    // while the lines themselves stay 1.02 times the size apart.
    put(p, line, 32, y - 12, 492, y + 1.02 * size + 12, titleStyle, frost, textLeft);
    y += 1.02 * size;
  }

  y += 14;
  const ts subtitleStyle{16, 400};
  put(p, p.fit(text.subtitle, subtitleStyle, 440), 32, y, 492, y + 22, subtitleStyle, mist,
      textLeft);

  // Two title lines of size 50 give y = 134 + 102 + 14 = 250, so v is 308 and the badges span 338
  // to 390. The hero's box in FrameLayout::box has a fixed lower edge that these must stay above.
  const double v = y + 58;
  {
    canvas c(p);
    c.stroke(35.5, v, 46.5, v + 18, 2.5, 1.8, argb(sky, 1));
    c.line(argb(sky, 1), {39.5, v + 14.5, 42.5, v + 14.5}, 1.8);
  }
  const MobileLine mobile =
      mobileLine([&p](std::string_view t, const ts& style) { return p.w(t, style); },
                 text.mobileTitle, text.mobileNote);
  const double W = mobile.titleWidth;
  put(p, mobile.title.text, mobileTitleX, v - 4, mobileTitleX + 4 + W, v + 22, mobile.title.style,
      frost, textLeft);
  put(p, mobile.note.text, mobileTitleX + 8 + W, v - 4, mobileLineEnd, v + 22, mobile.note.style,
      slate, textLeft);

  storeBadge(p, "ios", text.iosSmall, "App Store", 32, v + 30, 168, view.hovered == "ios");
  storeBadge(p, "android", text.androidSmall, "Google Play", 212, v + 30, 180,
             view.hovered == "android");
}

// The id picks the glyph, with anything but "ios" getting the play triangle, and also names the
// link recorded at the end.
void storeBadge(const ScreenPainter& p, std::string_view id, std::string_view small,
                std::string_view name, double x, double y, double width, bool hovered) {
  const double x1 = x + width, y1 = y + 52;
  {
    canvas c(p);
    // The glow comes first so that the opaque fill covers its inner part and only the rim shows.
    if (hovered) c.glow(cyan, x, y, x1, y1, 12, 0.2, 8);
    c.fill(x, y, x1, y1, 12, argb(black, 1), argb(black, 1));
    c.stroke(x, y, x1, y1, 12, 1, argb(hovered ? cyan : badgeOutline, 1));
    if (id == "ios") {
      appleGlyph(c, x + 26, y + 27);
    } else {
      playGlyph(c, x, y);
    }
  }
  const ts smallStyle{10, 400};
  put(p, p.fit(small, smallStyle, width - 56), x + 46, y + 8, x1 - 8, y + 22, smallStyle,
      badgeSmallText, textLeft);
  // The name is not fitted as the small text is, so the caller's width has to hold it.
  put(p, name, x + 46, y + 19, x1 - 6, y + 44, ts{18, 600}, snow, textLeft);
  p.record.links.push_back({std::string(id), x, y, x1, y1});
}

namespace {

// A setting's capsule ending at `right`: its text is a link to the next
// choice. Returns where it starts, for the next setting to its left.
double settingCapsule(const ScreenPainter& p, std::string_view id, std::string_view text,
                      double right, double top, double bottom) {
  const ts style{13, 600};
  // A text 60 wide makes a capsule of 88, with 14 units on either side.
  const double x0 = right - (14 + p.w(text, style) + 14);
  {
    canvas c(p);
    c.fill(x0, top, right, bottom, 16, argb(night, 0.72), argb(night, 0.72));
    c.stroke(x0, top, right, bottom, 16, 1, argb(edge, 1));
  }
  put(p, text, x0 + 14, top, right - 10, bottom, style, frost, textLeft);
  p.record.links.push_back({std::string(id), x0, top, right, bottom});
  return x0;
}

}  // namespace

void drawServerPill(const ScreenPainter& p, const PillGeometry& g, const PillView& status) {
  const double right = g.right, top = g.top, bottom = g.bottom;
  const ts style{13, 600};
  // Without a status text x0 lies 10 past the right end, which cancels the gap below and lets the
  // limit capsule end exactly at `right`, in the pill's place. A text 100 wide makes a pill of
  // 144.
  const double x0 = status.text.empty() ? right + 10 : right - (30 + p.w(status.text, style) + 14);
  if (!status.limit.empty()) (void)settingCapsule(p, "limit", status.limit, x0 - 10, top, bottom);
  if (status.text.empty()) return;
  const rgb dot = status.dot;
  {
    canvas c(p);
    c.fill(x0, top, right, bottom, 16, argb(night, 0.72), argb(night, 0.72));
    c.stroke(x0, top, right, bottom, 16, 1, argb(edge, 1));
    const double cy = (top + bottom) / 2;
    if (status.halo) c.circle(x0 + 18, cy, 7, argb(dot, 0.22));
    c.circle(x0 + 18, cy, 4, argb(dot, 1));
  }
  put(p, status.text, x0 + 30, top, right - 10, bottom, style, frost, textLeft);
}

}  // namespace tarro
