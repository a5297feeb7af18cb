#pragma once
// The fixed 980 x 620 design of the launcher screen: where the three child
// controls sit, and the choice between the normal and the failure layout.
// Pure: text widths come from an injected measure, so native tests run it.
#include <functional>
#include <optional>
#include <string_view>

#include "draw/painter.h"
#include "ui/controls.h"
#include "ui/ui_state.h"

namespace tarro {

inline constexpr double designWidth = 980;
inline constexpr double designHeight = 620;

// A box in logical units of the 980 x 620 design.
struct DesignBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return !(x1 > x0 && y1 > y0); }
  friend bool operator==(const DesignBox&, const DesignBox&) = default;
};

// A soft halo (the canvas's glow) around a box, with the box's corner
// radius: all it draws lies within `spread` of the box.
struct Halo {
  DesignBox box;
  double radius = 0, opacity = 0, spread = 0;
  DesignBox reach() const {
    return {box.x0 - spread, box.y0 - spread, box.x1 + spread, box.y1 + spread};
  }
};

// The child windows' ids, 1 to 3 in the order of Control. The check
// button's 2 is also the dialog manager's IDCANCEL.
constexpr int controlId(Control c) { return static_cast<int>(c) + 1; }
// The control of a child window's id, none for any other id.
std::optional<Control> controlOfId(int id);

// The three controls' rectangles in logical units.
struct ControlRects {
  rect play, check, language;

  rect& operator[](Control c) {
    return c == Control::play ? play : c == Control::check ? check : language;
  }
  const rect& operator[](Control c) const {
    return c == Control::play ? play : c == Control::check ? check : language;
  }
  friend bool operator==(const ControlRects&, const ControlRects&) = default;
};

// Logical width of a text in a style.
using TextWidth = std::function<double(std::string_view, const ts&)>;

inline constexpr ts languageCaptionStyle{13, 600};
inline constexpr ts retryCaptionStyle{14, 600};

// By the language button's caption and the check button's caption when it
// shows one (CheckFace::labelled: the play button gives up room for it;
// empty: the normal layout).
ControlRects placeControls(const TextWidth& width, std::string_view languageCaption,
                           std::string_view checkLabel);
ControlRects placeControls(const TextWidth& width, const uiState& s);

}  // namespace tarro
