/*
 * Checks that controlsEscaped turns control characters, broken UTF-8 and a direction override into
 * visible escapes and leaves other text alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace tarro {
namespace {

TEST(ControlsEscaped, NothingCanDriveTheTerminal) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // Some literals are split after \x9b because a hex escape would otherwise take in the digit 2
  // that follows.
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
    EXPECT_EQ(controlsEscaped(c.in), c.out);
  }
}

}  // namespace
}  // namespace tarro
