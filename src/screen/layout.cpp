#include "screen/layout.h"

#include <cmath>

#include "ui/strings.h"

namespace tarro {

std::optional<Control> controlOfId(int id) {
  for (Control c : allControls) {
    if (controlId(c) == id) return c;
  }
  return std::nullopt;
}

ControlRects placeControls(const TextWidth& width, std::string_view languageCaption,
                           std::string_view checkLabel) {
  ControlRects r;
  r.play = {712, 488, 932, 548};
  r.check = {640, 492, 692, 544};
  // Rounded up before the subtraction, so the button's left edge is whole.
  int wL = static_cast<int>(std::ceil(width(languageCaption, languageCaptionStyle) + 67));
  r.language = {948 - wL, 30, 948, 62};
  if (!checkLabel.empty()) {
    int wR = static_cast<int>(std::ceil(width(checkLabel, retryCaptionStyle) + 62));
    r.play = {732, 488, 932, 548};
    r.check = {712 - wR, 492, 712, 544};
  }
  return r;
}

ControlRects placeControls(const TextWidth& width, const uiState& s) {
  const ControlRow row = controlsOf(s);
  return placeControls(
      width, languageName(s.language),
      row.check == CheckFace::labelled ? translate(s.language, row.checkCaption) : std::string());
}

}  // namespace tarro
