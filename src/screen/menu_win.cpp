// The language menu, drawn over everything while it is open.
#include <cctype>

#include "base/languages.h"
#include "draw/canvas.h"
#include "screen/links.h"
#include "screen/panel_model.h"
#include "screen/panels.h"
#include "screen/screen_input.h"

namespace tarro {

namespace {

constexpr rgb menuFill{16, 22, 30};
constexpr rgb currentRow{27, 38, 50};
constexpr rgb highlightedRow{22, 31, 42};

std::string upper(std::string_view code) {
  std::string out(code);
  for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

}  // namespace

void drawLanguageMenu(const ScreenPainter& p, const MenuGeometry& m, const MenuView& v) {
  {
    canvas c(p);
    const Halo shadow = m.shadow();
    c.glow(black, shadow.box.x0, shadow.box.y0, shadow.box.x1, shadow.box.y1, shadow.radius,
           shadow.opacity, shadow.spread);
    c.fill(m.x0, m.y0, m.x1, m.y1, 14, argb(menuFill, 1), argb(menuFill, 1));
    c.stroke(m.x0, m.y0, m.x1, m.y1, 14, 1, argb(edge, 1));
    for (size_t i = 0; i < languages().size(); ++i) {
      const double ry = m.rowTop(i);
      const bool current = languages()[i].code == v.current;
      const bool highlighted = int(i) == v.row;
      if (current || highlighted) {
        const rgb fill = current ? currentRow : highlightedRow;
        c.fill(m.x0 + 6, ry, m.x1 - 6, ry + 40, 10, argb(fill, 1), argb(fill, 1));
      }
      if (highlighted) c.stroke(m.x0 + 6, ry, m.x1 - 6, ry + 40, 10, 1, argb(cyan, 0.7));
      if (current) {
        c.line(argb(sky, 1), {m.x1 - 30, ry + 20.5, m.x1 - 25.5, ry + 25, m.x1 - 17, ry + 15}, 2.4);
      }
    }
  }
  for (size_t i = 0; i < languages().size(); ++i) {
    const Language& l = languages()[i];
    const double ry = m.rowTop(i);
    put(p, upper(l.code), m.x0 + 18, ry, m.x0 + 46, ry + 40, ts{11, 700}, steel, textLeft);
    put(p, l.name, m.x0 + 48, ry, m.x1 - 36, ry + 40, ts{14, 400}, frost, textLeft);
    p.record.links.push_back({"lang:" + std::string(l.code), m.x0 + 6, ry, m.x1 - 6, ry + 40});
  }
  // At the front: searched last, the box only catches what no row and no
  // panel claims, and keeps the cursor from reaching what lies beneath.
  p.record.links.insert(p.record.links.begin(), {"menu", m.x0, m.y0, m.x1, m.y1});
}

}  // namespace tarro
