#pragma once
// What one drawer (the window, a preview) keeps of its texts: the GDI fonts
// by pixel height, weight and face, the heading face decided per text, the
// wraps and the widths. The owner empties them when the system's fonts
// change. One thread only; Windows-only.
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "draw/text_layout.h"

namespace tarro {

class TextCaches {
 public:
  TextCaches() = default;
  // Deletes the fonts: none is selected into a context by then, since every
  // text operation selects its context's previous font back.
  ~TextCaches();
  TextCaches(const TextCaches&) = delete;
  TextCaches& operator=(const TextCaches&) = delete;

  // The font (an HFONT) for a pixel height, weight and face, made once; a
  // font the system could not make is asked for again next time.
  void* font(int px, int weight, std::string_view face);
  // Forgets every font, face decision, wrap and width, deleting the fonts.
  void flush();

  // The heading texts by whether the condensed face covers each.
  std::unordered_map<std::string, bool> faces;
  WrapCache wraps;
  // Widths by style, scale and text. A download's tick measures its changing
  // figures and the same captions again and again; a GDI measure is a font
  // selection and a layout each time. Emptied when it grows past its bound.
  std::unordered_map<std::string, double> widths;
  static constexpr size_t widthLimit = 1024;

 private:
  std::map<std::tuple<int, int, std::string>, void*> fonts_;
};

}  // namespace tarro
