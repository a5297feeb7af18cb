/*
 * Checks how findings become the printed report. Findings are added one at a time, gathered into
 * entries by cause, then laid out as text for a given number of columns. The tests cover the
 * grouping, the wrapping at several widths and the choice of the width itself.
 */
#include "app/check_report.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/standard_streams.h"
#include "support/scoped_env.h"

namespace tarro {
namespace {

TEST(CheckReport, OneEntryPerCauseCountingItsFiles) {
  Findings findings;
  // a.pck comes twice, yet the entry counts 4 files from these five adds.
  for (const char* file : {"a.pck", "b.pck", "c.pck", "d.pck", "a.pck"}) {
    findings.add(
        {Severity::warning, "served compressed", {file}, "", "downloads start over", "gzip off"});
  }
  findings.add(
      {Severity::breaks, "missing (HTTP 404)", {"e.dat"}, "", "launchers stop", "upload it"});
  // Another fix is another cause, even for the same words.
  findings.add({Severity::warning,
                "served compressed",
                {"f.pck"},
                "https://b.example/",
                "downloads start over",
                "gzip off"});
  // The f.pck finding differs from the first cause only in its host, which is enough to keep it
  // apart.
  ASSERT_EQ(findings.all().size(), 3u);
  EXPECT_TRUE(findings.breaks());
  // At 200 columns no entry wraps, so this pins the exact wording and that entries keep the order
  // they were first added in, not one by severity.
  EXPECT_EQ(reportText(findings.all(), 200),
            "warning  4 files (a.pck, b.pck and 2 more): served compressed; downloads start "
            "over. Fix: gzip off.\n"
            "breaks   e.dat: missing (HTTP 404); launchers stop. Fix: upload it.\n"
            "warning  f.pck on https://b.example/: served compressed; downloads start over. "
            "Fix: gzip off.\n");
}

TEST(CheckReport, EntriesFitTheColumnsWithTheirContinuationsIndented) {
  // The address has 119 characters. Even at 120 columns only 111 remain after the nine-character
  // margin, so it has to be broken at each width tried.
  const std::string url =
      "https://cdn.example.com/launcher/files/"
      "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef/TarroMerund.pck";
  Findings findings;
  findings.add({Severity::breaks,
                "HTTP 302 redirect to " + url,
                {"TarroMerund.pck"},
                "",
                "launchers never follow a redirect: they stop with a server error",
                "serve files/ on this host itself, without redirects"});
  for (int columns : {40, 80, 120}) {
    SCOPED_TRACE(columns);
    std::istringstream lines(reportText(findings.all(), columns));
    std::string line, joined;
    int count = 0;
    while (std::getline(lines, line)) {
      EXPECT_LE(line.size(), static_cast<size_t>(columns)) << line;
      // Searching backwards from position 0 can match only at the start of the line. Both prefixes
      // are nine characters wide, which is what substr(9) cuts off below.
      EXPECT_EQ(line.rfind(count ? "         " : "breaks   ", 0), 0u) << line;
      // Lines are rejoined with one space, so a phrase wrapped between words is still found.
      joined += (count++ ? " " : "") + line.substr(9);
    }
    EXPECT_GT(count, 1);
    EXPECT_NE(joined.find("launchers never follow a redirect"), std::string::npos) << joined;
  }
}

TEST(CheckReport, ColumnsFromTheEnvironmentElseEighty) {
  {
    test::ScopedEnv columns("COLUMNS", "132");
    EXPECT_EQ(reportColumns(), 132);
  }
  // Without a usable COLUMNS the console's width, and without a console 80.
  const int console = standardOutputColumns();
  for (const char* value : {"", "wide", "-3"}) {
    test::ScopedEnv columns("COLUMNS", value);
    EXPECT_EQ(reportColumns(), console > 0 ? console : 80) << value;
  }
}

}  // namespace
}  // namespace tarro
