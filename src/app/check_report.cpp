#include "app/check_report.h"

#include <algorithm>
#include <charconv>

#include "base/text.h"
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
    std::vector<std::string> lines = wrap(controlsEscaped(text), width);
    std::string head(severityWord(f.severity));
    head.resize(indent, ' ');
    for (size_t i = 0; i < lines.size(); ++i) {
      out += (i ? std::string(indent, ' ') : head) + lines[i] + "\n";
    }
  }
  return out;
}

std::string termsText(std::string_view terms, int columns) {
  if (terms.empty()) return "";
  const size_t indent = severityWord(Severity::warning).size() + 2;
  const size_t width = static_cast<size_t>(std::max(columns, minColumns)) - indent;
  std::string head = "release";
  head.resize(indent, ' ');
  std::string out;
  const std::vector<std::string> lines = wrap(controlsEscaped(std::string(terms) + "."), width);
  for (size_t i = 0; i < lines.size(); ++i) {
    out += (i ? std::string(indent, ' ') : head) + lines[i] + "\n";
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
