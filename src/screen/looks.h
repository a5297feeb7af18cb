#pragma once
// Which look each piece of the screen takes in a given state: the phase
// colours shared by the dock's bar and the play button's spinner, the
// buttons' looks and fills, hover tints. Pure, so native tests pin them.
#include <string>
#include <string_view>

#include "draw/color.h"
#include "ui/controls.h"
#include "ui/ui_state.h"

namespace tarro {

inline constexpr rgb checkingBlue{127, 184, 240};
inline constexpr rgb verifyingViolet{178, 140, 255};
inline constexpr rgb hoverEdge{62, 78, 96};
inline constexpr rgb hoveredFill{30, 40, 53};
inline constexpr rgb pressedFill{36, 48, 63};
inline constexpr rgb runningFill{43, 34, 19};
inline constexpr rgb runningEdge{138, 106, 44};

// Each channel moved the share k of the way from c toward target, truncated.
rgb toward(rgb c, rgb target, double k);

// The colour that stands for a phase: the dock's bar, the busy spinner.
rgb phaseColour(Phase phase);

// What a control's window reports at paint time.
struct ControlFlags {
  bool enabled = true;
  bool hovered = false;
  bool pressed = false;
  bool focused = false;
};

enum class PlayLook {
  outline,   // playing the installed build without the update
  solid,     // play, with the triangle
  disabled,  // waiting, busy or running
};
// The play button's look: disabled while its window is, else the enabled
// face of the state's row.
PlayLook playLook(const ControlRow& row, bool enabled);

// Fill of the solid play button: pressed wins over hovered.
rgb solidPlayFill(const ControlFlags& f);

// The disabled play button: its colours and what stands before the caption,
// by the face of the state's row.
struct DisabledPlay {
  enum Marker { none, spinner, dot };
  rgb fill, outline, text;
  Marker marker = none;
  rgb markerColour;
  bool operator==(const DisabledPlay&) const = default;
};
DisabledPlay disabledPlay(const uiState& s);

// Fill of the check button: pressed wins over hovered.
rgb checkFill(const ControlFlags& f);
// Outline of the language button: cyan while its menu is open.
rgb languageOutline(bool menuOpen, bool hovered);

// A text link brightened toward snow while hovered.
rgb linkColour(rgb c, bool hovered);

}  // namespace tarro
