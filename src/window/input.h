#pragma once
// Keyboard decisions of the window, free of Win32 so they are tested natively.
#include <string_view>

#include "ui/controls.h"

namespace tarro {

// Virtual-key codes the window reacts to.
enum VirtualKey : unsigned {
  keyReturn = 0x0D,
  keyEscape = 0x1B,
  keySpace = 0x20,
  keyUp = 0x26,
  keyDown = 0x28,
  keyP = 0x50,
  keyF5 = 0x74,
};

// The language menu as the keyboard sees it.
struct MenuKeys {
  bool open = false;
  int index = -1;  // highlighted row, -1 for none
};

struct MenuKeyResult {
  bool consumed = false;
  bool close = false;
  std::string_view choose;  // language code to switch to, "" for none
};

// One key while the menu may be open. Arrows move the highlight round the
// rows; Return or Space picks the highlighted row and closes; Escape closes.
MenuKeyResult menuKey(MenuKeys& menu, unsigned key);

// The row of the language menu a menu link id ("lang:de") names, -1 for none.
int menuRowOfLink(std::string_view linkId);

enum class Focus { checkButton, languageButton, elsewhere };

// Return goes to the focused button's command in the row the buttons show,
// except that a hidden check button stands for play, and anywhere else
// Return means play.
Command enterCommand(Focus focus, const ControlRow& shown);

}  // namespace tarro
