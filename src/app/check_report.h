#pragma once
// What the host check found, as a list of findings, and the report made of
// them: one entry per cause, naming the files it concerns, what a launcher
// will do about it and the fix, fitted to the terminal. Every check (the
// hosting, a rollout, a channel, an expiry) adds its lines as findings; the
// report and the verdict only read the list.
#include <string>
#include <string_view>
#include <vector>

namespace tarro {

enum class Severity {
  breaks,   // a launcher of this build would not install the release
  warning,  // it would, but players pay for it (downloads start over, a release arrives late)
  note,     // worth knowing, nothing to fix
};

struct Finding {
  Severity severity = Severity::warning;
  std::string cause;               // what is wrong, in a few words
  std::vector<std::string> files;  // what it concerns (the manifest, files, chunk indexes)
  std::string where;               // the host folder, where more than one is checked
  std::string effect;              // what a launcher does about it
  std::string fix;                 // empty for a note
};

class Findings {
 public:
  // A finding of the same severity, cause, place, effect and fix as an
  // earlier one is one more file of that finding: one cause, one entry.
  void add(Finding finding);
  const std::vector<Finding>& all() const { return list_; }
  bool breaks() const;

 private:
  std::vector<Finding> list_;
};

// The report's width: COLUMNS when it is set, else the console's, else 80.
int reportColumns();

// One entry per finding, starting with its severity, wrapped to `columns`
// with the continuation lines indented; every text escaped. Empty without
// findings.
std::string reportText(const std::vector<Finding>& findings, int columns);

// Who takes the release (its rollout, rollout key and channel) as one entry
// headed "release", wrapped as the findings are. Empty for no terms.
std::string termsText(std::string_view terms, int columns);

// The last line: whether a launcher of this build would install the release.
std::string verdictLine(bool installs, std::string_view counts);

}  // namespace tarro
