#include "screen/screen_input.h"

namespace tarro {

std::string hoverLink;
bool menuOpen = false;
int menuIndex = -1;

namespace {
BuildSettings& settingsSlot() {
  static BuildSettings settings;
  return settings;
}
}  // namespace

void setScreenSettings(const BuildSettings& settings) { settingsSlot() = settings; }
const BuildSettings& screenSettings() { return settingsSlot(); }

}  // namespace tarro
