#include "screen/panel_model.h"

#include "base/wide.h"
#include "ui/strings.h"
#include "update/url.h"

namespace tarro {

std::string shownVersion(std::string_view version) {
  size_t end = 0;
  for (size_t n = 0; n < maxVersionCodePoints && end < version.size(); ++n) {
    (void)nextCodePoint(version, end);
  }
  return std::string(version.substr(0, end));
}

double heroTitleSize(const std::function<size_t(double size)>& linesAt) {
  for (double size = 52; size > 34; size -= 2) {
    if (linesAt(size) <= 2) return size;
  }
  return 34;
}

FooterLayout footerLayout(const TextWidth& width, const uiState& s, std::string_view host) {
  FooterLayout f;
  bool idle = !s.busy && !s.running;
  f.check = {"F5", translate(s.language, "keys_check"), idle};
  f.play = {"Enter", translate(s.language, "keys_play"), idle && s.ready};
  double e = width(host, footerLinkStyle);
  f.webX = 944 - e;
  double h = f.webX - 16;
  for (KeyHint* hint : {&f.check, &f.play}) {
    hint->labelX = h - width(hint->label, footerLabelStyle);
    hint->capWidth = width(hint->key, keyCapStyle) + 12;
    hint->capX = hint->labelX - 6 - hint->capWidth;
    h = hint->capX - 14;
  }
  f.secureEnd = h;
  return f;
}

double newsCardBottom(const std::vector<size_t>& linesPerItem) {
  double bottom = 162;
  for (size_t lines : linesPerItem) bottom += 12 + 19.6 * double(lines);
  return bottom;
}

MenuGeometry menuGeometry(const rect& button, size_t rows) {
  MenuGeometry m;
  m.x1 = button.Right;
  m.x0 = m.x1 - 210;
  m.y0 = button.Bottom + 8;
  m.y1 = m.y0 + 12 + 40.0 * double(rows) + 2.0 * (rows > 0 ? double(rows - 1) : 0);
  return m;
}

std::string hostName(std::string_view url) {
  auto parsed = parseURL(url);
  return parsed ? parsed->host : std::string();
}

}  // namespace tarro
