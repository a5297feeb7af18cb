// The news card, the footer line, text links and the dock's icon tiles.
#include "draw/canvas.h"
#include "screen/links.h"
#include "screen/looks.h"
#include "screen/panel_model.h"
#include "screen/panels.h"
#include "screen/screen_input.h"

namespace tarro {

namespace {

constexpr rgb disabledKey{88, 100, 116};
constexpr rgb disabledLabel{82, 94, 110};
constexpr double newsLine = 19.6;

}  // namespace

void drawNews(const ScreenPainter& p, const NewsView& v) {
  const std::vector<std::string>& titles = v.items;
  if (titles.empty()) return;
  const ts itemStyle{14, 400};
  std::vector<std::vector<std::string>> items;
  std::vector<size_t> lineCounts;
  for (const std::string& title : titles) {
    // Titles come from the release server: never more than two lines each,
    // and one that wraps to nothing (only blanks) gets no bullet.
    std::vector<std::string> lines = p.wrap(title, itemStyle, 244, int(newsItemLines));
    if (lines.empty()) continue;
    lineCounts.push_back(lines.size());
    items.push_back(std::move(lines));
  }
  if (items.empty()) return;
  {
    canvas c(p);
    const double bottom = newsCardBottom(lineCounts);
    c.fill(newsCardX0, newsCardTop, newsCardX1, bottom, 16, argb(night, 0.72), argb(night, 0.72));
    c.stroke(newsCardX0, newsCardTop, newsCardX1, bottom, 16, 1, argb(edge, 1));
    double y = 144;
    for (size_t lines : lineCounts) {
      y += 12;
      c.fill(668, y + 7, 674, y + 13, 2, argb(sky, 1), argb(sky, 1));
      y += newsLine * double(lines);
    }
  }
  put(p, v.heading, 668, 126, 868, 144, ts{13, 700, true, 2}, slate, textLeft);
  if (!v.version.empty()) {
    // The version comes from the release, which sets no length on it.
    const ts versionStyle{15, 700, true};
    put(p, p.fit(v.version, versionStyle, 120), 808, 124, 928, 146, versionStyle, sky, textRight);
  }
  double y = 144;
  for (const auto& lines : items) {
    y += 12;
    for (const std::string& line : lines) {
      put(p, line, 684, y, 928, y + newsLine, itemStyle, frost, textLeft);
      y += newsLine;
    }
  }
}

void drawFooter(const ScreenPainter& p, const FooterView& v) {
  const std::string& host = v.texts.host;
  const FooterLayout f = footerLayout([&p](std::string_view t, const ts& st) { return p.w(t, st); },
                                      v.texts.check, v.texts.play, host, v.texts.channel);
  {
    canvas c(p);
    const uint32_t lock = argb(steel, 1);
    c.stroke(36.5, 589, 49.5, 598, 2, 1.6, lock);
    c.arc(lock, 43, 588.5, 3.8, 180, 180, 1.6);
    c.line(lock, {39.2, 588.5, 39.2, 589.5}, 1.6);
    c.line(lock, {46.8, 588.5, 46.8, 589.5}, 1.6);
    for (const KeyHint* hint : {&f.check, &f.play}) {
      c.stroke(hint->capX, 581, hint->capX + hint->capWidth, 599, 5, 1, argb(edge, 1));
    }
  }
  const ts secureStyle = footerLabelStyle;
  put(p, p.fit(v.texts.secure, secureStyle, f.secureEnd - 72), 56, 580, f.secureEnd - 8, 600,
      secureStyle, steel, textLeft);
  for (const KeyHint* hint : {&f.check, &f.play}) {
    put(p, hint->key, hint->capX, 581, hint->capX + hint->capWidth, 599, keyCapStyle,
        hint->enabled ? mist : disabledKey, textCenter);
    put(p, hint->label, hint->labelX, 580, hint->labelX + 200, 600, footerLabelStyle,
        hint->enabled ? steel : disabledLabel, textLeft);
  }
  if (!host.empty()) link(p, "web", host, f.webX, 580, footerLinkStyle, sky, v.webHovered);
  if (!v.texts.channel.empty()) {
    link(p, "channel", v.texts.channel, f.channelX, 580, footerLinkStyle, sky, v.channelHovered);
  }
}

void link(const ScreenPainter& p, std::string_view id, std::string_view text, double x, double y,
          const ts& t, rgb c, bool hovered) {
  const double W = p.w(text, t);
  const double L = 2 + 1.6 * t.size;
  const rgb colour = linkColour(c, hovered);
  put(p, text, x, y, x + W + 4, y + L, t, colour, textLeft);
  if (hovered) {
    canvas cv(p);
    const double u = y + 0.5 * L + 0.62 * t.size;
    cv.fill(x, u, x + W, u + 1, 0, argb(colour, 0.8), argb(colour, 0.8));
  }
  p.record.links.push_back({std::string(id), x - 4, y, x + W + 4, y + L});
}

void tile(const canvas& c, rgb colour, double x, double y) {
  c.fill(x, y, x + 48, y + 48, 14, argb(colour, 0.14), argb(colour, 0.14));
  c.stroke(x, y, x + 48, y + 48, 14, 1, argb(colour, 0.42));
}

}  // namespace tarro
