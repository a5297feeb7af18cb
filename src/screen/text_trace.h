#pragma once
// Where the panels put their texts. Off unless a caller asks: layout checks
// record every text of a frame with its box and measured width, and then
// look for texts that leave their box or run into a control.
#include <string>
#include <vector>

namespace tarro {

struct DrawnText {
  std::string text;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the box, logical units
  double width = 0;                       // measured width of the text
  unsigned flags = 0;                     // alignment as drawn

  // Horizontal extent of the visible text: the box clips what overflows.
  double inkLeft() const;
  double inkRight() const;
};

}  // namespace tarro
