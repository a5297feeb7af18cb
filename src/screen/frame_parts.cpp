#include "screen/frame_parts.h"

#include <algorithm>

#include "base/languages.h"
#include "screen/dock_model.h"
#include "screen/panel_model.h"

namespace tarro {

namespace {

// Room for anti-aliased edges and a pen drawn half a pixel off (Wine's GDI+).
constexpr double edgeRoom = 4;

DesignBox grown(const DesignBox& b, double by) {
  return {b.x0 - by, b.y0 - by, b.x1 + by, b.y1 + by};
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

// The dock's rows that change while it is busy, with room above and below
// for their glyphs (the percentage's large digits, the transfer line's
// descenders). They end where the busy dock's content ends, short of the
// play button, so a busy tick leaves the button's piece alone.
DesignBox DockGeometry::headingRows() const {
  return {box.x0 - edgeRoom, heading.top - 8, contentRight + edgeRoom, heading.bottom + 4};
}
// The bar alone: nothing else draws in its band, from its left end to the
// content's right end, and anti-aliasing reaches less than a unit past it.
DesignBox DockGeometry::barRows() const {
  return {dockBarLeft - 2, bar.top - 2, contentRight + 2, bar.bottom + 2};
}
DesignBox DockGeometry::lineRows() const {
  return {box.x0 - edgeRoom, lines.top - 4, contentRight + edgeRoom, lines.bottom + 8};
}
DesignBox DockGeometry::busyRows() const {
  return unite(unite(headingRows(), barRows()), lineRows());
}

FrameLayout frameLayout(const ControlRects& controls, bool menuOpen, bool dockBesidePlay) {
  FrameLayout l;
  l.controls = controls;
  // The capsule ends 10 short of the language button.
  l.pill.right = controls.language.Left - 10;
  l.dock = {
      dockBox,         dockRadius,  playHalo(controls), dockContentRight(controls, dockBesidePlay),
      dockHeadingBand, dockBarBand, dockLinesBand};
  if (menuOpen) l.menu = menuGeometry(controls.language, languages().size());
  return l;
}

FrameLayout frameLayout(const ControlRects& controls, const FrameModel::Parts& parts) {
  return frameLayout(controls, parts.menu.open, parts.dock.frame.besidePlay);
}

DesignBox FrameLayout::box(FramePanel panel) const {
  switch (panel) {
    case pillPanel:
      return {0, pill.top - edgeRoom, pill.right + edgeRoom, pill.bottom + edgeRoom};
    case heroPanel:
      // Label, a two-line title at its largest size, subtitle, mobile line,
      // the badges and a hovered badge's glow.
      return {0, 108 - edgeRoom, 520, 402 + edgeRoom};
    case newsPanel:
      return grown({newsCardX0, newsCardTop, newsCardX1, newsCardTallest()}, edgeRoom);
    case dockPanel:
      // The dock, and the halo under a play button that can start the game.
      return grown(unite(dock.box, dock.halo.reach()), edgeRoom);
    case footerPanel:
      return {0, 580 - edgeRoom - 4, designWidth, designHeight};
    case menuPanel: {
      if (!menu) return {};
      const MenuGeometry& m = *menu;
      return grown(unite({m.x0, m.y0, m.x1, m.y1}, m.shadow().reach()), edgeRoom);
    }
  }
  return wholeDesign;
}

DesignBox panelBox(FramePanel panel, const ControlRects& rects, bool menuOpen) {
  return frameLayout(rects, menuOpen, false).box(panel);
}

FrameModel frameModel(const uiState& s, const ScreenInput& input, std::string_view launcherVersion,
                      std::string_view host) {
  FrameModel f{s, input, {}};
  const TimePoint wall = wallClock(input);
  f.input.clock.wall = wall;
  f.input.clock.animation = animationSeconds(input);
  FrameModel::Parts& p = f.parts;
  const std::string& hover = input.hoverLink;
  p.pill = pillView(s);
  p.hero = heroView(s, hover);
  p.news = newsView(s);
  p.dock = dockView(s, launcherVersion, wall, hover);
  p.footer = footerView(s, host, hover);
  p.menu = menuView(s, input);
  p.controls = controlsView(s, input.menuOpen);
  if (s.busy) p.animation = {input.clock.tick, *f.input.clock.animation};
  p.windowTitle = windowTitle(s);
  return f;
}

FrameModel frameModel(const uiState& s, const ScreenInput& input,
                      std::string_view launcherVersion) {
  return frameModel(s, input, launcherVersion, hostName(screenSettings().webURL));
}

FrameModel frameModel(const uiState& s, const ScreenInput& input) {
  return frameModel(s, input, screenSettings().launcherVersion);
}

FrameChanges frameChanges(const FrameModel::Parts* before, const FrameModel::Parts& after) {
  // One binding per part: a part added to the model stops this compiling
  // until it is compared here too.
  const auto& [pill, hero, news, dock, footer, menu, controls, animation, windowTitle] = after;
  if (!before) return {true, true, true, true, true, true, true, true, true, true, true};
  return {
      .screen = before->pill != pill || before->hero.texts != hero.texts || before->news != news ||
                before->dock.frame != dock.frame || before->footer.texts != footer.texts ||
                before->menu.open != menu.open || before->menu.current != menu.current ||
                before->controls != controls,
      .dockHeading = before->dock.heading != dock.heading,
      .dockLines = before->dock.lines != dock.lines,
      .dockBar = before->dock.bar != dock.bar,
      .dockSummary = before->dock.summary != dock.summary,
      .animation = before->animation != animation,
      .heroHover = before->hero.hovered != hero.hovered,
      .dockHover = before->dock.logsHovered != dock.logsHovered,
      .footerHover = before->footer.webHovered != footer.webHovered,
      .menuRow = before->menu.row != menu.row,
      .windowTitle = before->windowTitle != windowTitle,
  };
}

std::vector<DesignBox> changedBoxes(const FrameModel::Parts* before, const FrameModel::Parts& after,
                                    const ControlRects& rects) {
  const FrameLayout layout = frameLayout(rects, after);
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
  if (changed.dockHeading) add(layout.dock.headingRows());
  if (after.dock.bar.animated && (changed.animation || changed.dockBar)) {
    add(layout.dock.barRows());
  }
  if (changed.dockLines) add(layout.dock.lineRows());
  if (changed.dockSummary || changed.dockHover) add(layout.box(dockPanel));
  if (changed.heroHover) add(layout.box(heroPanel));
  if (changed.footerHover) add(layout.box(footerPanel));
  if (changed.menuRow) add(layout.box(menuPanel));
  return boxes;
}

}  // namespace tarro
