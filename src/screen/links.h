#pragma once
// The clickable pieces of the custom-drawn screen. Panels append their areas
// while a frame is composed, so the list always matches what is on screen;
// the input handling finds the area under the cursor in it.
#include <string>
#include <string_view>
#include <vector>

namespace tarro {

// One clickable area in logical units; the right and bottom edges are outside.
struct linkArea {
  std::string id;  // "ios", "android", "web", "logs", "channel", "lang:<code>", "menu"
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The id of the topmost area holding the point (later entries lie above
// earlier ones), "" when none does.
std::string hitLink(const std::vector<linkArea>& areas, double x, double y);

// The hand cursor shows over every area except the open menu's box, which
// only keeps what lies beneath it from reacting.
inline bool handCursor(std::string_view id) { return !id.empty() && id != "menu"; }

}  // namespace tarro
