#include "screen/screen_input.h"

namespace tarro {

namespace {
BuildSettings& settingsSlot() {
  static BuildSettings settings;
  return settings;
}
}  // namespace

void setScreenSettings(const BuildSettings& settings) { settingsSlot() = settings; }
const BuildSettings& screenSettings() { return settingsSlot(); }

}  // namespace tarro
