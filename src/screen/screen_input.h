#pragma once
// What the composition reads besides the state copy: what the pointer and
// the language menu show (written by the window's input handling) and the
// addresses this build links to.
#include <string>

#include "base/build_settings.h"

namespace tarro {

struct ScreenInput {
  std::string hoverLink;  // id of the link area under the cursor, "" for none
  bool menuOpen = false;
  int menuIndex = -1;  // highlighted menu row, -1 for none
};

// The build's settings as the screen shows them (launcher version, web site
// host, store pages). Set once by the mode before the first frame.
void setScreenSettings(const BuildSettings& settings);
const BuildSettings& screenSettings();

}  // namespace tarro
