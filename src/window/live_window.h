#pragma once
// What the window's message handling and its frame timer share. Window
// thread only; Windows-only.
#include <cstdint>
#include <string>

#include "window/frame_policy.h"

namespace tarro {

// Kept between ticks.
extern TickMemory tickMemory;
// The smoke-test run (never shown, ends itself on a settled outcome).
extern bool smokeRun;
// The install root, for smoke-result.json and the log link.
extern std::string windowRoot;

// The frame timer's handler (also called once before the window shows).
void tick(void* hwnd);
// After a size or DPI change: artwork, back buffer, control placement.
void relayout();

// The cursor in logical units, when it is inside the client area.
struct DesignPoint {
  bool inside = false;
  double x = 0, y = 0;
};
DesignPoint cursorDesign();

// Opens or closes the language menu and repaints what shows it.
void openMenu(bool open);

}  // namespace tarro
