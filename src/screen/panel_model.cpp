#include "screen/panel_model.h"

#include <algorithm>

#include "base/wide.h"
#include "draw/text_layout.h"
#include "ui/controls.h"
#include "ui/strings.h"
#include "update/release/url.h"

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

namespace {

ts atSize(const ts& style, double size) {
  ts t = style;
  t.size = size;
  t.spacing = style.size > 0 ? style.spacing * size / style.size : 0;
  return t;
}

}  // namespace

FittedText fitCaption(const TextWidth& width, std::string_view text, const ts& style, double room,
                      double smallest) {
  for (double size = style.size; size > smallest; size -= 1) {
    const ts t = atSize(style, size);
    if (width(text, t) <= room) return {std::string(text), t};
  }
  // At the smallest size the letters close up, a quarter of their spacing
  // at a time, before any is cut.
  ts t = atSize(style, std::min(style.size, smallest));
  const double spaced = t.spacing;
  for (int quarters = 3; quarters >= 0 && t.spacing > 0; --quarters) {
    if (width(text, t) <= room) return {std::string(text), t};
    t.spacing = spaced * quarters / 4;
  }
  return {fitText(text, room, [&](std::string_view s) { return width(s, t); }), t};
}

MobileLine mobileLine(const TextWidth& width, std::string_view title, std::string_view note) {
  const ts titleStyle{15, 700, true, 2};
  const ts noteStyle{13, 400};
  // The title shrinks while title and note together overflow the box; the
  // note follows it down from 13 but never below the smallest caption size.
  MobileLine line;
  for (double size = titleStyle.size;; size -= 1) {
    line.title = {std::string(title), atSize(titleStyle, size)};
    line.note.style = noteStyle;
    line.note.style.size = std::min(noteStyle.size, size);
    line.titleWidth = width(title, line.title.style);
    const double room = mobileLineEnd - (mobileTitleX + 8 + line.titleWidth);
    if (size <= smallestCaptionSize || width(note, line.note.style) <= room) {
      line.note.text =
          fitText(note, room, [&](std::string_view s) { return width(s, line.note.style); });
      return line;
    }
  }
}

std::pair<KeyHint, KeyHint> footerHints(const uiState& s) {
  // The keys do what the buttons of the state's row do.
  // While a download runs or is paused the check button's place is pause or
  // resume, and P is its key.
  const ControlRow row = controlsOf(s);
  if (std::optional<Command> c = pauseKeyCommand(row)) {
    const TextKey label = *c == cmdPause ? TextKey::keysPause : TextKey::keysResume;
    return {{"P", translate(s.language, label), true},
            {"Enter", translate(s.language, TextKey::keysPlay), row.playEnabled()}};
  }
  return {{"F5", translate(s.language, TextKey::keysCheck), row.checkShown()},
          {"Enter", translate(s.language, TextKey::keysPlay), row.playEnabled()}};
}

FooterLayout footerLayout(const TextWidth& width, const KeyHint& check, const KeyHint& play,
                          std::string_view host) {
  FooterLayout f;
  f.check = check;
  f.play = play;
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

FooterLayout footerLayout(const TextWidth& width, const uiState& s, std::string_view host) {
  const auto [check, play] = footerHints(s);
  return footerLayout(width, check, play, host);
}

double newsCardBottom(const std::vector<size_t>& linesPerItem) {
  double bottom = 162;
  for (size_t lines : linesPerItem) bottom += 12 + 19.6 * double(lines);
  return bottom;
}

double newsCardTallest() {
  return newsCardBottom(std::vector<size_t>(uiState::shownNewsItems, newsItemLines));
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
