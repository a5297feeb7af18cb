#pragma once
// Portable text layout: fitting a text to a width with an ellipsis and greedy
// word wrap, over an injected measuring function, so the same rules run on
// GDI measures in the window and on fake measures in tests.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "draw/painter.h"

namespace tarro {

// Logical width of one line of text.
using Measure = std::function<double(std::string_view)>;

inline constexpr std::string_view ellipsis = "\u2026";

// Number of UTF-16 code units, without a terminator (non-BMP counts twice;
// invalid UTF-8 bytes count once each, as U+FFFD).
size_t utf16Units(std::string_view text);
// Text safe to hand to the system: NUL characters dropped, invalid UTF-8
// (lone surrogates included) replaced by U+FFFD.
std::string cleanText(std::string_view text);
// Unicode white space (the separators of wrap and the blanks fit trims).
bool isUnicodeSpace(char32_t cp);

std::string fitText(std::string_view text, double width, const Measure& measure);
std::vector<std::string> wrapText(std::string_view text, double width, int lines,
                                  const Measure& measure);

// The wrap results of the window, dropped as a whole once it holds more than
// 512 entries.
class WrapCache {
 public:
  struct Key {
    std::string s;
    ts t;
    double width = 0;
    double scale = 0;
    int lines = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  static constexpr size_t limit = 512;

  const std::vector<std::string>* find(const Key& key) const;
  void store(Key key, std::vector<std::string> lines);
  size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }

 private:
  struct Hash {
    size_t operator()(const Key& k) const;
  };
  std::unordered_map<Key, std::vector<std::string>, Hash> entries_;
};

}  // namespace tarro
