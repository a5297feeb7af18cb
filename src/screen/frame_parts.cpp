#include "screen/frame_parts.h"

#include <algorithm>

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

FrameModel frameModel(const uiState& s, const ScreenInput& input,
                      std::string_view launcherVersion) {
  FrameModel f{s, input, {}};
  f.input.clock.wall = wallClock(input);
  f.input.clock.animation = animationSeconds(input);
  FrameModel::Parts& p = f.parts;
  p.screen = {.phase = s.phase,
              .busy = s.busy,
              .ready = s.ready,
              .running = s.running,
              .closing = s.closing,
              .menuOpen = input.menuOpen,
              .language = s.language,
              .version = s.version,
              .target = s.target,
              .reason = s.reason,
              .checkedAt = s.checkedAt,
              .news = s.news,
              .newsVersion = s.newsVersion};
  if (s.busy) {
    const DockProgress d = dockProgress(s);
    p.dockHeading = {d.label, d.percent};
    p.dockLines = {d.left, d.right};
    p.dockBar = {true, d.determinate, d.fraction};
    p.animationTick = input.clock.tick;
  } else {
    const DockSummary d = dockSummary(s, launcherVersion, *f.input.clock.wall);
    p.dockSummary = {int(d.variant), d.title, d.detail};
  }
  p.hoverLink = input.hoverLink;
  p.menuIndex = input.menuOpen ? input.menuIndex : -1;
  p.windowTitle = windowTitle(s);
  return f;
}

FrameModel frameModel(const uiState& s, const ScreenInput& input) {
  return frameModel(s, input, screenSettings().launcherVersion);
}

FrameChanges frameChanges(const FrameModel::Parts* before, const FrameModel::Parts& after) {
  // One binding per part: a part added to the model stops this compiling
  // until it is compared here too.
  const auto& [screen, dockHeading, dockLines, dockBar, animationTick, dockSummary, hoverLink,
               menuIndex, windowTitle] = after;
  if (!before) return {true, true, true, true, true, true, true, true, true};
  return {
      .screen = before->screen != screen,
      .dockHeading = before->dockHeading != dockHeading,
      .dockLines = before->dockLines != dockLines,
      .dockBar = before->dockBar != dockBar,
      .dockSummary = before->dockSummary != dockSummary,
      .animationTick = before->animationTick != animationTick,
      .hoverLink = before->hoverLink != hoverLink,
      .menuIndex = before->menuIndex != menuIndex,
      .windowTitle = before->windowTitle != windowTitle,
  };
}

std::vector<DesignBox> changedBoxes(const FrameModel::Parts* before, const FrameModel::Parts& after,
                                    const ControlRects& rects) {
  const bool menuOpen = after.screen.menuOpen;
  const FrameChanges changed = frameChanges(before, after);
  if (!before || changed.screen) return {wholeDesign};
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
  if (changed.dockHeading) add(dockHeadingRows(rects));
  if (after.dockBar.animated && (changed.animationTick || changed.dockBar)) add(dockBarRows(rects));
  if (changed.dockLines) add(dockLineRows(rects));
  if (changed.dockSummary) add(panelBox(dockPanel, rects, menuOpen));
  if (changed.hoverLink) {
    add(linkBox(before->hoverLink, rects, menuOpen));
    add(linkBox(after.hoverLink, rects, menuOpen));
  }
  if (changed.menuIndex) add(panelBox(menuPanel, rects, menuOpen));
  return boxes;
}

}  // namespace tarro
