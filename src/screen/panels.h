#pragma once
// The panels of the launcher screen, each drawn in logical units through the
// frame's painter and recording its clickable areas in the frame's record.
// Windows-only.
#include <cstdint>
#include <string_view>

#include "draw/canvas.h"
#include "draw/color.h"
#include "draw/painter.h"
#include "screen/frame_parts.h"
#include "screen/layout.h"
#include "screen/panel_views.h"
#include "screen/screen_state.h"
#include "ui/ui_state.h"

namespace tarro {

// The painter of one frame being composed, with the frame's input and the
// record its areas and texts go to. Each panel draws from its own view
// (screen/panel_views.h), never from the input; the buttons' spinner reads
// the input's animation clock.
struct ScreenPainter : painter {
  const ScreenInput& input;
  FrameRecord& record;
};

// painter::txt, and the text's box in the record's texts when a check asks for it.
void put(const ScreenPainter& p, std::string_view text, double x0, double y0, double x1, double y1,
         const ts& t, rgb c, unsigned flags);

// Hero column: label, title, subtitle, mobile line, the two store badges.
void drawHero(const ScreenPainter& p, const HeroView& v);
// One store badge, 52 high, with its link area.
void storeBadge(const ScreenPainter& p, std::string_view id, std::string_view small,
                std::string_view name, double x, double y, double width, bool hovered);
// The server status capsule, ending where its geometry says.
void drawServerPill(const ScreenPainter& p, const PillGeometry& g, const PillView& v);

// News card at the top right; nothing without news.
void drawNews(const ScreenPainter& p, const NewsView& v);
// Secure note, key hints and the web link along the bottom.
void drawFooter(const ScreenPainter& p, const FooterView& v);
// A text link at (x, y) that registers its area (widened by 4 each side).
void link(const ScreenPainter& p, std::string_view id, std::string_view text, double x, double y,
          const ts& t, rgb c, bool hovered);
// 48 x 48 tinted square behind the dock's icons.
void tile(const canvas& c, rgb colour, double x, double y);

// The open language menu under the language button.
void drawLanguageMenu(const ScreenPainter& p, const MenuGeometry& m, const MenuView& v);

// The status dock along the bottom, with progress (its bar at the
// animation's time) or a summary.
void drawDock(const ScreenPainter& p, const DockGeometry& g, const DockView& v,
              const AnimationView& animation);
// The dock's panel alone: what lies under its content.
void drawDockFrame(const ScreenPainter& p, const DockGeometry& g, const DockView::Frame& frame);
// What lies on the dock's panel: the busy view's bar and rows, or the summary.
void drawDockContent(const ScreenPainter& p, const DockGeometry& g, const DockView& v,
                     const AnimationView& animation);
// The busy dock's status and transfer lines alone.
void drawDockFigures(const ScreenPainter& p, const DockGeometry& g, const DockView& v);
// The busy dock's bar alone, in its band.
void drawDockBar(const ScreenPainter& p, const DockGeometry& g, const DockView::Bar& bar,
                 const AnimationView& animation);

}  // namespace tarro
