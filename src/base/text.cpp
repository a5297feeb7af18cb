#include "base/text.h"

namespace tarro {

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

namespace {

// The length of the UTF-8 sequence that starts with `lead`, 0 when none does.
size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

// The code point of a well-formed sequence, or -1.
long decode(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  long cp = s.size() == 1 ? lead : lead & (0x7f >> s.size());
  for (size_t i = 1; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xc0) != 0x80) return -1;
    cp = (cp << 6) | (c & 0x3f);
  }
  static constexpr long least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[s.size()] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return -1;
  return cp;
}

bool controlling(long cp) {
  return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || (cp >= 0x202a && cp <= 0x202e) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

std::string hex(unsigned long value, int digits) {
  static const char d[] = "0123456789abcdef";
  std::string out(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = d[value & 15];
  return out;
}

}  // namespace

std::string controlsEscaped(std::string_view text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t n = sequenceLength(lead);
    const long cp = n && at + n <= text.size() ? decode(text.substr(at, n)) : -1;
    if (cp < 0) {
      out += "\\x" + hex(lead, 2);
      ++at;
      continue;
    }
    if (controlling(cp)) {
      out += cp <= 0xff ? "\\x" + hex(static_cast<unsigned long>(cp), 2)
                        : "\\u" + hex(static_cast<unsigned long>(cp), 4);
    } else {
      out.append(text.substr(at, n));
    }
    at += n;
  }
  return out;
}

bool equalsASCIIIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace tarro
