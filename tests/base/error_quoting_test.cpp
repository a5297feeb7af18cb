/*
 * Checks which parts of an error message are recorded as outside text, such as a URL, a path or
 * the system's wording, and what survives when errors are wrapped or repeated. Recording leaves
 * the message as it is and only adds offset and size pairs, which the outside helper turns back
 * into substrings for comparison.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/system_error.h"

namespace tarro {
namespace {

#ifdef _WIN32
// Error::fromSystem is given the platform's own code, so the value differs between the two builds.
constexpr int kFileNotFound = 2;
#else
constexpr int kFileNotFound = ENOENT;
#endif

// The outside text of an error's own message, piece by piece.
std::vector<std::string> outside(const Error& e) {
  // Pieces come in recorded order with repeats kept, so text standing at two places gives two
  // pieces.
  std::vector<std::string> pieces;
  for (const Error::Span& s : e.quoted()) pieces.push_back(e.message().substr(s.offset, s.size));
  return pieces;
}

using Pieces = std::vector<std::string>;

TEST(ErrorQuoting, RecordsWhereOutsideTextStands) {
  const std::string url = "https://cdn.example/a b/checksums.db";
  struct Case {
    const char* name;
    Error error;
    std::string message;  // unchanged by what is recorded
    Pieces outside;
  };
  // This error is repeated inside longer messages below, where its URL starts at a later offset
  // and must still be found.
  const Error inner = Error("GET " + url + ": refused", ErrorKind::net).quoting(url);
  const Case cases[] = {
      {"one place", inner, "GET " + url + ": refused", {url}},
      {"every place", Error(url + " and " + url).quoting(url), url + " and " + url, {url, url}},
      {"nothing to record",
       Error("GET x: refused").quoting("").quoting("absent"),
       "GET x: refused",
       {}},
      {"the path and the system's words, not the operation",
       Error::fromSystem("open", kFileNotFound, "C:\\signature\\x"),
       "open C:\\signature\\x: " + systemErrorText(kFileNotFound),
       {"C:\\signature\\x", systemErrorText(kFileNotFound)}},
      {"a line that repeats an error",
       Error("host m.example failed: " + inner.message()).quoting("m.example").repeating(inner),
       "host m.example failed: " + inner.message(),
       {"m.example", url}},
      {"a line that repeats a wrapper repeating its cause",
       Error("log: " + inner.message() + " (hosts tried: a)")
           .repeating(inner.annotated(" (hosts tried: a)")),
       "log: " + inner.message() + " (hosts tried: a)",
       {url}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(outside(c.error), c.outside);
  }
}

TEST(ErrorQuoting, WrappersKeepTheirCausesMarks) {
  // The mark is set explicitly. An error with the same kind and words but without it stays
  // unmarked, as the last check shows.
  const Error refused = Error("GET x: said", ErrorKind::net).refusedCertificate();
  EXPECT_TRUE(refused.certificateRefused());
  EXPECT_TRUE(refused.wrap("update").certificateRefused());
  EXPECT_FALSE(Error("GET x: said", ErrorKind::net).wrap("update").certificateRefused());
  // What a wrapper keeps of its cause: the kind and the recorded text.
  const Error wrapped = Error("GET u: x", ErrorKind::net).quoting("u").wrap("update");
  // Spans belong to one error's own message, so the wrapper has none and a reader must follow
  // cause() to find them.
  EXPECT_TRUE(wrapped.quoted().empty());
  ASSERT_NE(wrapped.cause(), nullptr);
  EXPECT_EQ(outside(*wrapped.cause()), Pieces{"u"});
}

}  // namespace
}  // namespace tarro
