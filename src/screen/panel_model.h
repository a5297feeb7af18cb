#pragma once
// Geometry of the panels that depends on measured text or on the state:
// the hero title's size, the footer's key hints, the language menu's box
// and rows, the news card's height. Pure.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "draw/painter.h"
#include "screen/layout.h"
#include "ui/ui_state.h"

namespace tarro {

// The largest of 52, 50, ..., 36 at which the title wraps into two lines or
// fewer, else 34. linesAt(size) gives the line count of the title wrapped at
// that size into at most three lines.
double heroTitleSize(const std::function<size_t(double size)>& linesAt);

// A text and the style it is drawn in.
struct FittedText {
  std::string text;
  ts style;
};

// Captions give up size before they give up letters: no smaller than this.
inline constexpr double smallestCaptionSize = 11;

// The caption at the largest whole size from style.size down to `smallest`
// at which it fits room, its letter spacing scaled with the size; at the
// smallest size its spacing closes up by quarters down to none, and only
// then is it cut to room.
FittedText fitCaption(const TextWidth& width, std::string_view text, const ts& style, double room,
                      double smallest = smallestCaptionSize);

// The hero's mobile line: the spaced title, then the note in the rest of the
// box (the note starts 8 units after the title and ends at logical x 512).
struct MobileLine {
  FittedText title;
  FittedText note;
  double titleWidth = 0;
};
inline constexpr double mobileTitleX = 60;
inline constexpr double mobileLineEnd = 512;
MobileLine mobileLine(const TextWidth& width, std::string_view title, std::string_view note);

// One key hint of the footer: a key cap and its label.
struct KeyHint {
  std::string key;    // "F5", "Enter"
  std::string label;  // translated
  bool enabled = false;
  double capX = 0, capWidth = 0;  // the cap spans capX .. capX + capWidth
  double labelX = 0;
  bool operator==(const KeyHint&) const = default;
};

inline constexpr ts footerLinkStyle{12, 600};
inline constexpr ts footerLabelStyle{12, 400};
inline constexpr ts keyCapStyle{11, 600};

struct FooterLayout {
  KeyHint check;        // the right one, laid out first
  KeyHint play;         // the left one
  double webX = 0;      // the web link's text starts here and ends at 944
  double channelX = 0;  // the channel link's text starts here, left of the hints
  // The left end of the hints and the channel link: the secure text stops short of it.
  double secureEnd = 0;
};
// The hints unplaced: their keys, labels and whether they can be used now.
std::pair<KeyHint, KeyHint> footerHints(const uiState& s);
FooterLayout footerLayout(const TextWidth& width, const KeyHint& check, const KeyHint& play,
                          std::string_view host, std::string_view channel = {});
FooterLayout footerLayout(const TextWidth& width, const uiState& s, std::string_view host);

// The news card: each item's line count (at most newsItemLines) gives the
// card's bottom edge.
inline constexpr double newsCardX0 = 648, newsCardTop = 108, newsCardX1 = 948;
inline constexpr size_t newsItemLines = 2;
double newsCardBottom(const std::vector<size_t>& linesPerItem);
// The card at its tallest: every item shown, each of two lines.
double newsCardTallest();

// The open language menu under the language button.
struct MenuGeometry {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double rowTop(size_t i) const { return y0 + 6 + 42.0 * double(i); }
  // Its shadow: a dark halo 8 units lower.
  Halo shadow() const { return {{x0, y0 + 8, x1, y1 + 8}, 14, 0.55, 22}; }
};
MenuGeometry menuGeometry(const rect& button, size_t rows);

// A game version as the screen shows it: at most the first 64 code points.
// The version comes from the release server; a longer one would be fitted
// at every draw and fill the font caches with its pieces.
std::string shownVersion(std::string_view version);
inline constexpr size_t maxVersionCodePoints = 64;

// The host name a web address shows as ("www.example.com"); "" when the
// address does not parse.
std::string hostName(std::string_view url);

}  // namespace tarro
