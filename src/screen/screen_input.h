#pragma once
// What the composition reads besides the state copy: the live window's
// pointer and menu state (written by the window's input handling) and the
// addresses this build links to. Window thread only.
#include <string>

#include "base/build_settings.h"

namespace tarro {

// Id of the link area under the cursor, "" when none.
extern std::string hoverLink;
// The language menu is open; menuIndex is its highlighted row, -1 for none.
extern bool menuOpen;
extern int menuIndex;

// The build's settings as the screen shows them (launcher version, web site
// host, store pages). Set once by the mode before the first frame.
void setScreenSettings(const BuildSettings& settings);
const BuildSettings& screenSettings();

}  // namespace tarro
