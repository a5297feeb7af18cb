#pragma once
// What each panel and each button shows: the texts, flags and colours it
// draws, derived once per frame from the state copy and the screen's input.
// A panel draws from its own view and nothing else, so two frames whose
// views are equal draw the same pixels, and a field a panel reads is always
// one that frames compare. Pure.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "draw/color.h"
#include "screen/looks.h"
#include "screen/panel_model.h"
#include "screen/screen_input.h"
#include "ui/ui_state.h"

namespace tarro {

// The server status capsule; no capsule without a text.
struct PillView {
  std::string text;
  rgb dot;
  bool halo = false;
  // The download limit's capsule left of it, a link that steps through the
  // choices; the header's further settings line up left of it.
  std::string limit;
  bool operator==(const PillView&) const = default;
};

struct HeroView {
  struct Texts {
    std::string label, title, subtitle, mobileTitle, mobileNote, iosSmall, androidSmall;
    bool operator==(const Texts&) const = default;
  } texts;
  std::string hovered;  // "ios", "android", or "" when neither badge is
  bool operator==(const HeroView&) const = default;
};

// The news card; no card without items.
struct NewsView {
  std::string heading;
  std::string version;  // "v1.4", "" without one
  std::vector<std::string> items;
  bool operator==(const NewsView&) const = default;
};

struct FooterView {
  struct Texts {
    std::string secure;
    KeyHint check, play;  // unplaced: footerLayout places them
    std::string host;     // the web link; none when empty
    bool operator==(const Texts&) const = default;
  } texts;
  bool webHovered = false;
  bool operator==(const FooterView&) const = default;
};

// The status dock: its frame, the busy view's rows, the idle view's summary.
struct DockView {
  struct Frame {
    bool busy = false;        // the progress view, else the summary
    bool failure = false;     // coral outline
    bool glow = false;        // the halo under a play button that can start the game
    bool besidePlay = false;  // the check button is hidden: the content reaches the play button
    bool operator==(const Frame&) const = default;
  } frame;
  // The status line and percentage; the transfer and time line.
  struct Heading {
    std::string label, percent;
    bool operator==(const Heading&) const = default;
  } heading;
  struct Lines {
    std::string left, right;
    bool operator==(const Lines&) const = default;
  } lines;
  // How full the bar is and its colour; not animated (no bar) while idle.
  struct Bar {
    bool animated = false, determinate = false;
    double fraction = 0;
    rgb colour;
    bool operator==(const Bar&) const = default;
  } bar;
  // The idle view: the tile's icon and colour, the title, the detail line
  // and, after a failure, the log link.
  struct Summary {
    DockContent content = DockContent::progress;  // the summary's; progress while busy
    rgb colour;
    std::string title, detail, logs;
    bool operator==(const Summary&) const = default;
  } summary;
  bool logsHovered = false;
  bool operator==(const DockView&) const = default;
};

// The language menu; its rows are the fixed language list.
struct MenuView {
  bool open = false;
  std::string current;  // the ticked row's language
  int row = -1;         // the highlighted row, -1 for none or while closed
  bool operator==(const MenuView&) const = default;
};

// The three buttons, and the captions that decide where they sit.
struct ControlsView {
  ControlRow row;  // the state's row of the control table (ui/controls.h)
  std::string languageCaption, playCaption, checkCaption;
  DisabledPlay disabled;
  bool menuOpen = false;
  bool operator==(const ControlsView&) const = default;
};

// The animation's frame and the time it is drawn at: the busy bar's shimmer
// or comet and the spinner. A busy tick moves it on, never a paint or a
// hover; zero while idle.
struct AnimationView {
  int64_t tick = 0;
  double seconds = 0;
  bool operator==(const AnimationView&) const = default;
};

PillView pillView(const uiState& s);
HeroView heroView(const uiState& s, std::string_view hoverLink);
NewsView newsView(const uiState& s);
FooterView footerView(const uiState& s, std::string_view host, std::string_view hoverLink);
// The wall clock gives the running game's minutes.
DockView dockView(const uiState& s, std::string_view launcherVersion, TimePoint at,
                  std::string_view hoverLink);
MenuView menuView(const uiState& s, const ScreenInput& input);
ControlsView controlsView(const uiState& s, bool menuOpen);

}  // namespace tarro
