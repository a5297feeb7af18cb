#include "draw/text_layout.h"

#include "base/wide.h"

namespace tarro {

namespace {

// Characters dropped before the ellipsis, so a cut never leaves "Alpha,…".
bool trailingPunctuation(char32_t cp) {
  return cp == U' ' || cp == U',' || cp == U';' || cp == U':' || cp == U'\u00B7';
}

struct CodePoints {
  std::string text;            // re-encoded, so every offset is a boundary
  std::vector<size_t> starts;  // byte offset of each code point, plus the end
  std::vector<char32_t> cps;
};

CodePoints trimmedCodePoints(std::string_view text) {
  std::vector<char32_t> all;
  for (size_t i = 0; i < text.size();) all.push_back(nextCodePoint(text, i));
  size_t first = 0, last = all.size();
  while (first < last && isUnicodeSpace(all[first])) ++first;
  while (last > first && isUnicodeSpace(all[last - 1])) --last;
  CodePoints out;
  for (size_t k = first; k < last; ++k) {
    out.starts.push_back(out.text.size());
    out.cps.push_back(all[k]);
    appendUTF8(out.text, all[k]);
  }
  out.starts.push_back(out.text.size());
  return out;
}

std::string candidate(const CodePoints& cp, size_t k) {
  while (k > 0 && trailingPunctuation(cp.cps[k - 1])) --k;
  std::string out = cp.text.substr(0, cp.starts[k]);
  out += ellipsis;
  return out;
}

}  // namespace

bool isUnicodeSpace(char32_t cp) {
  switch (cp) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case U'\u0085':
    case U'\u00A0':
    case U'\u1680':
    case U'\u2028':
    case U'\u2029':
    case U'\u202F':
    case U'\u205F':
    case U'\u3000':
      return true;
    default:
      return cp >= U'\u2000' && cp <= U'\u200A';
  }
}

size_t utf16Units(std::string_view text) { return utf16(text).size(); }

std::string cleanText(std::string_view text) {
  // In valid UTF-8 a zero byte is always the NUL character itself.
  std::string out = sanitizeUTF8(text);
  std::erase(out, '\0');
  return out;
}

std::string fitText(std::string_view text, double width, const Measure& measure) {
  if (width >= measure(text)) return std::string(text);
  CodePoints cp = trimmedCodePoints(text);
  size_t n = cp.cps.size();
  // Candidates grow with the number of code points kept, so the longest one
  // that fits is found by bisection: a 10,000-character title costs a dozen
  // measurements instead of one per removed character. fits(lo) holds
  // (lo = 0 stands for the lone ellipsis), fits(hi) does not.
  size_t lo = 0, hi = n;
  while (hi - lo > 1) {
    size_t mid = lo + (hi - lo) / 2;
    if (measure(candidate(cp, mid)) <= width) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  if (lo == 0) return std::string(ellipsis);
  return candidate(cp, lo);
}

std::vector<std::string> wrapText(std::string_view text, double width, int lines,
                                  const Measure& measure) {
  std::vector<std::string_view> words;
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    char32_t c = nextCodePoint(text, i);
    if (isUnicodeSpace(c)) continue;
    size_t end = i;
    while (i < text.size()) {
      size_t here = i;
      if (isUnicodeSpace(nextCodePoint(text, i))) {
        i = here;
        break;
      }
      end = i;
    }
    words.push_back(text.substr(start, end - start));
  }

  std::vector<std::string> result;
  std::string current;
  for (size_t k = 0; k < words.size(); ++k) {
    std::string next =
        current.empty() ? std::string(words[k]) : current + " " + std::string(words[k]);
    if (current.empty() || width >= measure(next)) {
      current = std::move(next);
      continue;
    }
    result.push_back(std::move(current));
    current.clear();
    if (lines > 0 && result.size() >= size_t(lines)) {
      std::string& last = result.back();
      for (size_t rest = k; rest < words.size(); ++rest) {
        last += ' ';
        last += words[rest];
      }
      break;
    }
    current = std::string(words[k]);
  }
  if (!current.empty()) result.push_back(std::move(current));
  for (std::string& line : result) line = fitText(line, width, measure);
  return result;
}

size_t WrapCache::Hash::operator()(const Key& k) const {
  size_t h = std::hash<std::string>()(k.s);
  auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  mix(std::hash<double>()(k.t.size));
  mix(std::hash<int>()(k.t.weight));
  mix(std::hash<bool>()(k.t.head));
  mix(std::hash<double>()(k.t.spacing));
  mix(std::hash<double>()(k.width));
  mix(std::hash<double>()(k.scale));
  mix(std::hash<int>()(k.lines));
  return h;
}

const std::vector<std::string>* WrapCache::find(const Key& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

void WrapCache::store(Key key, std::vector<std::string> lines) {
  // Dropping everything at once is cheaper than any finer eviction, and each
  // window size only ever needs a few dozen texts.
  if (entries_.size() > limit) entries_.clear();
  entries_.insert_or_assign(std::move(key), std::move(lines));
}

}  // namespace tarro
