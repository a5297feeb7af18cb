#include "app/check_report.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/standard_streams.h"
#include "support/scoped_env.h"

namespace tarro {
namespace {

TEST(CheckReport, WhatAHostSentCannotDriveTheTerminal) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain and UTF-8 letters stay", "Žofia's ETag \"abc\"", "Žofia's ETag \"abc\""},
      {"an escape sequence", "\"\x1b]0;owned\x07\"", "\"\\x1b]0;owned\\x07\""},
      {"line breaks and DEL", "a\r\nb\x7f", "a\\x0d\\x0ab\\x7f"},
      {"a C1 control written as UTF-8",
       "x\xc2\x9b"
       "2J",
       "x\\x9b2J"},
      {"a byte that is no UTF-8",
       "x\x9b"
       "2J",
       "x\\x9b2J"},
      {"a sequence cut short", "x\xe2\x80", "x\\xe2\\x80"},
      {"an overlong form", "\xc0\xaf", "\\xc0\\xaf"},
      {"a direction override", "file\xe2\x80\xaegpj.exe", "file\\u202egpj.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(terminalText(c.in), c.out);
  }
}

TEST(CheckReport, OneEntryPerCauseCountingItsFiles) {
  Findings findings;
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
  ASSERT_EQ(findings.all().size(), 3u);
  EXPECT_TRUE(findings.breaks());
  EXPECT_EQ(reportText(findings.all(), 200),
            "warning  4 files (a.pck, b.pck and 2 more): served compressed; downloads start "
            "over. Fix: gzip off.\n"
            "breaks   e.dat: missing (HTTP 404); launchers stop. Fix: upload it.\n"
            "warning  f.pck on https://b.example/: served compressed; downloads start over. "
            "Fix: gzip off.\n");
}

TEST(CheckReport, EntriesFitTheColumnsWithTheirContinuationsIndented) {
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
      EXPECT_EQ(line.rfind(count ? "         " : "breaks   ", 0), 0u) << line;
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
