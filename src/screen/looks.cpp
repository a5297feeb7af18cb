#include "screen/looks.h"

namespace tarro {

rgb toward(rgb c, rgb target, double k) {
  auto ch = [k](uint8_t base, uint8_t to) {
    return static_cast<uint8_t>(base + (double(to) - double(base)) * k);
  };
  return {ch(c.red, target.red), ch(c.green, target.green), ch(c.blue, target.blue)};
}

rgb phaseColour(Phase phase) {
  if (phaseFailed(phase)) return coral;
  switch (phase) {
    case Phase::checking:
      return checkingBlue;
    case Phase::verifying:
      return verifyingViolet;
    case Phase::running:
      return gold;
    case Phase::ready:
      return green;
    case Phase::paused:
      return gold;
    default:
      return cyan;
  }
}

PlayLook playLook(const ControlRow& row, bool enabled) {
  if (!enabled) return PlayLook::disabled;
  return row.play == PlayFace::outline ? PlayLook::outline : PlayLook::solid;
}

rgb solidPlayFill(const ControlFlags& f) {
  if (f.pressed) return toward(cyan, abyss, 0.12);
  if (f.hovered) return toward(cyan, snow, 0.18);
  return cyan;
}

DisabledPlay disabledPlay(const uiState& s) {
  switch (controlsOf(s).play) {
    case PlayFace::spinner:
      return {dusk, edge, steel, DisabledPlay::spinner, phaseColour(s.phase())};
    case PlayFace::dot:
      return {runningFill, runningEdge, gold, DisabledPlay::dot, gold};
    default:
      return {dusk, edge, steel};
  }
}

rgb checkFill(const ControlFlags& f) {
  if (f.pressed) return pressedFill;
  if (f.hovered) return hoveredFill;
  return dusk;
}

rgb languageOutline(bool menuOpen, bool hovered) {
  if (menuOpen) return cyan;
  if (hovered) return hoverEdge;
  return edge;
}

rgb linkColour(rgb c, bool hovered) { return hovered ? toward(c, snow, 0.45) : c; }

}  // namespace tarro
