#include "app/check_report.h"

#include <algorithm>
#include <charconv>

#include "platform/environment.h"
#include "platform/standard_streams.h"

namespace tarro {

namespace {

// More names than this and an entry counts them and shows the first few.
constexpr size_t namedFiles = 3;
constexpr int defaultColumns = 80;
// Narrower than this and not even the severity and a word fit.
constexpr int minColumns = 30;

std::string_view severityWord(Severity s) {
  switch (s) {
    case Severity::breaks:
      return "breaks";
    case Severity::warning:
      return "warning";
    case Severity::note:
      return "note";
  }
  return "";
}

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

// Columns a text takes: one per code point (the report's texts are
// Latin letters, digits and URLs).
size_t columnsOf(std::string_view s) {
  return static_cast<size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xc0) != 0x80; }));
}

// The first bytes of `s` that take at most `columns` columns, whole code points.
size_t prefixFitting(std::string_view s, size_t columns) {
  size_t at = 0, used = 0;
  while (at < s.size()) {
    size_t next = at + 1;
    while (next < s.size() && (s[next] & 0xc0) == 0x80) ++next;
    if (used + 1 > columns) break;
    ++used;
    at = next;
  }
  return std::max<size_t>(at, 1);
}

// `text` in lines of at most `width` columns, broken at blanks; a word
// wider than a line (a long URL) is cut.
std::vector<std::string> wrap(std::string_view text, size_t width) {
  std::vector<std::string> lines(1);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    while (!word.empty()) {
      std::string& line = lines.back();
      const size_t used = columnsOf(line);
      const size_t need = columnsOf(word) + (used ? 1 : 0);
      if (used + need <= width) {
        if (used) line += ' ';
        line += word;
        break;
      }
      if (used) {
        lines.emplace_back();
        continue;
      }
      const size_t cut = prefixFitting(word, width);
      line = std::string(word.substr(0, cut));
      word.remove_prefix(cut);
      lines.emplace_back();
    }
  }
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string filesText(const std::vector<std::string>& files) {
  std::string out;
  const size_t shown = files.size() > namedFiles ? namedFiles - 1 : files.size();
  if (files.size() > namedFiles) out = std::to_string(files.size()) + " files (";
  for (size_t i = 0; i < shown; ++i) out += (i ? ", " : "") + files[i];
  if (files.size() > namedFiles) {
    out += " and " + std::to_string(files.size() - shown) + " more)";
  }
  return out;
}

std::string withoutStop(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

void Findings::add(Finding finding) {
  for (Finding& f : list_) {
    if (f.severity == finding.severity && f.cause == finding.cause && f.where == finding.where &&
        f.effect == finding.effect && f.fix == finding.fix) {
      for (std::string& file : finding.files) {
        if (std::find(f.files.begin(), f.files.end(), file) == f.files.end()) {
          f.files.push_back(std::move(file));
        }
      }
      return;
    }
  }
  list_.push_back(std::move(finding));
}

bool Findings::breaks() const {
  return std::any_of(list_.begin(), list_.end(),
                     [](const Finding& f) { return f.severity == Severity::breaks; });
}

std::string terminalText(std::string_view text) {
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

int reportColumns() {
  const std::string columns = environmentValue("COLUMNS");
  int value = 0;
  auto [end, ec] = std::from_chars(columns.data(), columns.data() + columns.size(), value);
  if (columns.empty() || ec != std::errc() || end != columns.data() + columns.size() ||
      value <= 0) {
    value = standardOutputColumns();
  }
  if (value <= 0) value = defaultColumns;
  return std::max(value, minColumns);
}

std::string reportText(const std::vector<Finding>& findings, int columns) {
  const size_t indent = severityWord(Severity::warning).size() + 2;
  const size_t width = static_cast<size_t>(std::max(columns, minColumns)) - indent;
  std::string out;
  for (const Finding& f : findings) {
    std::string text = filesText(f.files);
    if (!f.where.empty()) text += (text.empty() ? "on " : " on ") + f.where;
    if (!text.empty()) text += ": ";
    // The cause and its effect as one clause each, so a cause that is an
    // error's own text (lower case, no stop) reads as it is.
    text += withoutStop(f.cause);
    if (!f.effect.empty()) text += "; " + withoutStop(f.effect);
    text += ".";
    if (!f.fix.empty()) text += " Fix: " + withoutStop(f.fix) + ".";
    std::vector<std::string> lines = wrap(terminalText(text), width);
    std::string head(severityWord(f.severity));
    head.resize(indent, ' ');
    for (size_t i = 0; i < lines.size(); ++i) {
      out += (i ? std::string(indent, ' ') : head) + lines[i] + "\n";
    }
  }
  return out;
}

std::string verdictLine(bool installs, std::string_view counts) {
  std::string line = installs ? "launchers would install this release"
                              : "launchers would not install this release";
  if (!counts.empty()) line += " (" + std::string(counts) + ")";
  return line + "\n";
}

}  // namespace tarro
