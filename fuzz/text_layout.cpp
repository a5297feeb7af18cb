// Fitting and wrapping over a fake measure: whatever the text, no crash, a
// text that fits comes back unchanged, and every line is within the width or
// is the lone ellipsis, in no more lines than allowed.
#include "draw/text_layout.h"

#include "base/wide.h"
#include "fuzz_support.h"

using namespace tarro;

namespace {

// Uneven widths so that cuts depend on the measure: combining marks take no
// room, wide scripts and emoji take more; the ellipsis is 1.
double fakeWidth(std::string_view s) {
  double w = 0;
  for (size_t i = 0; i < s.size();) {
    char32_t cp = nextCodePoint(s, i);
    if (cp >= 0x300 && cp < 0x370) continue;
    w += cp >= 0x1100 ? 2 : cp == U'W' ? 1.5 : 1;
  }
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  double width = data[0] / 4.0;
  int lines = data[1] % 5;
  std::string_view text = fuzz::text(data + 2, size - 2);

  std::string fitted = fitText(text, width, fakeWidth);
  fuzz::require(fitted == ellipsis || fakeWidth(fitted) <= width, "fit within the width");
  if (fakeWidth(text) <= width) fuzz::require(fitted == text, "a fitting text is unchanged");

  auto wrapped = wrapText(text, width, lines, fakeWidth);
  fuzz::require(lines == 0 || wrapped.size() <= size_t(lines), "no more lines than allowed");
  for (const std::string& line : wrapped) {
    fuzz::require(!line.empty(), "no empty line");
    fuzz::require(line == ellipsis || fakeWidth(line) <= width, "each line within the width");
  }

  std::string clean = cleanText(text);
  fuzz::require(clean.find('\0') == std::string::npos, "clean text has no NUL");
  fuzz::require(utf16Units(clean) <= utf16Units(text), "cleaning never adds units");
  return 0;
}
