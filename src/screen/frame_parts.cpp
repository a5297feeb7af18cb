#include "screen/frame_parts.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "screen/dock_model.h"
#include "screen/panel_model.h"
#include "ui/strings.h"

namespace tarro {

namespace {

// Room for anti-aliased edges and a pen drawn half a pixel off (Wine's GDI+).
constexpr double edgeRoom = 4;

DesignBox grown(const DesignBox& b, double by) {
  return {b.x0 - by, b.y0 - by, b.x1 + by, b.y1 + by};
}

// The dock's rows that change while it is busy, with room above and below
// for their glyphs (the percentage's large digits, the bar's anti-aliased
// edge, the transfer line's descenders). They end where the busy dock's
// content ends, short of the play button, so a busy tick leaves the
// button's piece alone.
DesignBox busyDockRows(const ControlRects& rects, DockBand band, double above, double below) {
  return {28, band.top - above, dockContentRightOfPlay(rects) + edgeRoom, band.bottom + below};
}
DesignBox dockHeadingRows(const ControlRects& r) { return busyDockRows(r, dockHeadingBand, 8, 4); }
// The bar alone: nothing else draws in its band, from its left end (52) to
// the content's right end, and anti-aliasing reaches less than a unit past it.
DesignBox dockBarRows(const ControlRects& r) {
  return {52 - 2, dockBarBand.top - 2, dockContentRightOfPlay(r) + 2, dockBarBand.bottom + 2};
}
DesignBox dockLineRows(const ControlRects& r) { return busyDockRows(r, dockLinesBand, 4, 8); }

// The panel that draws a link; the whole frame for an id it does not know.
DesignBox linkBox(const std::string& id, const ControlRects& rects, bool menuOpen) {
  if (id.empty()) return {};
  if (id == "ios" || id == "android") return panelBox(heroPanel, rects, menuOpen);
  if (id == "web") return panelBox(footerPanel, rects, menuOpen);
  if (id == "logs") return panelBox(dockPanel, rects, menuOpen);
  if (id == "menu" || id.rfind("lang:", 0) == 0) return panelBox(menuPanel, rects, menuOpen);
  return wholeDesign;
}

}  // namespace

bool overlaps(const DesignBox& a, const DesignBox& b) {
  return !a.empty() && !b.empty() && a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

DesignBox unite(const DesignBox& a, const DesignBox& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

DesignBox panelBox(FramePanel panel, const ControlRects& rects, bool menuOpen) {
  switch (panel) {
    case pillPanel:
      // The capsule ends 10 short of the language button and grows leftwards with its text.
      return {0, 30 - edgeRoom, rects.language.Left - 10 + edgeRoom, 62 + edgeRoom};
    case heroPanel:
      // Label, a two-line title at its largest size, subtitle, mobile line,
      // the badges and a hovered badge's glow.
      return {0, 108 - edgeRoom, 520, 402 + edgeRoom};
    case newsPanel:
      return grown({newsCardX0, newsCardTop, newsCardX1, newsCardTallest()}, edgeRoom);
    case dockPanel:
      // The dock, and the halo under a play button that can start the game.
      return grown(unite(dockBox, playHalo(rects).reach()), edgeRoom);
    case footerPanel:
      return {0, 580 - edgeRoom - 4, designWidth, designHeight};
    case menuPanel: {
      if (!menuOpen) return {};
      const MenuGeometry m = menuGeometry(rects.language, languageOrder.size());
      return grown(unite({m.x0, m.y0, m.x1, m.y1}, m.shadow().reach()), edgeRoom);
    }
  }
  return wholeDesign;
}

std::string frameKey(const uiState& s, const ScreenInput& input) {
  char times[64];
  std::snprintf(times, sizeof times, "%" PRId64,
                static_cast<int64_t>(s.checkedAt.time_since_epoch().count()));
  char news[32];
  std::snprintf(news, sizeof news, "%p", static_cast<const void*>(s.news.get()));
  return s.phase + '|' + (s.busy ? '1' : '0') + (s.ready ? '1' : '0') + (s.running ? '1' : '0') +
         (input.menuOpen ? '1' : '0') + '|' + s.language + '|' + s.version + '|' + s.target + '|' +
         s.reason + '|' + times + '|' + news + '|' + s.newsVersion;
}

FrameContent frameContent(const uiState& s, const ScreenInput& input,
                          std::string_view launcherVersion) {
  FrameContent c;
  c.frame = frameKey(s, input);
  c.dockAnimated = s.busy;
  if (s.busy) c.animationTick = input.clock.tick;
  if (s.busy) {
    const DockProgress d = dockProgress(s);
    c.dockHeading = d.label + '|' + d.percent;
    c.dockLines = d.left + '|' + d.right;
    char bar[48];
    std::snprintf(bar, sizeof bar, "%d|%.17g", d.determinate ? 1 : 0, d.fraction);
    c.dockBar = bar;
  } else {
    const DockSummary d = dockSummary(s, launcherVersion, wallClock(input));
    c.dockSummary = std::to_string(int(d.variant)) + '|' + d.title + '|' + d.detail;
  }
  c.hoverLink = input.hoverLink;
  c.menuIndex = input.menuOpen ? input.menuIndex : -1;
  return c;
}

std::vector<DesignBox> changedBoxes(const FrameContent& before, const FrameContent& after,
                                    const ControlRects& rects, bool menuOpen) {
  if (before.frame != after.frame) return {wholeDesign};
  std::vector<DesignBox> boxes;
  auto add = [&boxes](DesignBox box) {
    if (box.empty()) return;
    // Whatever the new box overlaps joins it, until it overlaps nothing left.
    for (size_t i = 0; i < boxes.size();) {
      if (overlaps(boxes[i], box)) {
        box = unite(box, boxes[i]);
        boxes.erase(boxes.begin() + std::ptrdiff_t(i));
        i = 0;
      } else {
        ++i;
      }
    }
    boxes.push_back(box);
  };
  if (before.dockHeading != after.dockHeading) add(dockHeadingRows(rects));
  if (after.dockAnimated &&
      (after.animationTick != before.animationTick || after.dockBar != before.dockBar)) {
    add(dockBarRows(rects));
  }
  if (before.dockLines != after.dockLines) add(dockLineRows(rects));
  if (before.dockSummary != after.dockSummary) add(panelBox(dockPanel, rects, menuOpen));
  if (before.hoverLink != after.hoverLink) {
    add(linkBox(before.hoverLink, rects, menuOpen));
    add(linkBox(after.hoverLink, rects, menuOpen));
  }
  if (before.menuIndex != after.menuIndex) add(panelBox(menuPanel, rects, menuOpen));
  return boxes;
}

}  // namespace tarro
