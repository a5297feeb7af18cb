#include "screen/layout.h"

#include <cmath>

#include "ui/strings.h"

namespace tarro {

bool failureLayout(const uiState& s) { return s.failed() && !s.busy; }

ControlRects placeControls(const TextWidth& width, std::string_view languageCaption,
                           std::string_view retryCaption) {
  ControlRects r;
  r.play = {712, 488, 932, 548};
  r.check = {640, 492, 692, 544};
  // Rounded up before the subtraction, so the button's left edge is whole.
  int wL = static_cast<int>(std::ceil(width(languageCaption, languageCaptionStyle) + 67));
  r.language = {948 - wL, 30, 948, 62};
  if (!retryCaption.empty()) {
    int wR = static_cast<int>(std::ceil(width(retryCaption, retryCaptionStyle) + 62));
    r.play = {732, 488, 932, 548};
    r.check = {712 - wR, 492, 712, 544};
  }
  return r;
}

ControlRects placeControls(const TextWidth& width, const uiState& s) {
  return placeControls(width, languageName(s.language),
                       failureLayout(s) ? translate(s.language, TextKey::retry) : std::string());
}

}  // namespace tarro
