#include "update/release/url.h"

#include <gtest/gtest.h>

namespace tarro {
namespace {

TEST(ParseURL, Components) {
  struct Case {
    std::string text;
    std::string scheme;
    bool authority;
    std::string host, port, path;
    // Separate from the text because "files/x?" has a query that is empty, while "files/x" has
    // none; `fragment` does the same for "#".
    bool query;
    std::string queryText;
    bool fragment;
  };
  // The scheme is lowered, user and password stay out of the host, and an IP literal loses its
  // brackets. A colon with nothing after it leaves the port empty. In "a/b:c" the colon follows a
  // slash, so it belongs to the path and does not end a scheme.
  const Case cases[] = {
      {"https://h.test/launcher/stable.json", "https", true, "h.test", "", "/launcher/stable.json",
       false, "", false},
      {"HTTP://user:pw@h.test:8080/a?x=1#f", "http", true, "h.test", "8080", "/a", true, "x=1",
       true},
      {"http://[::1]:9/x", "http", true, "::1", "9", "/x", false, "", false},
      {"http://h.test", "http", true, "h.test", "", "", false, "", false},
      {"http://h.test:/", "http", true, "h.test", "", "/", false, "", false},
      {"files/abc/x.pck", "", false, "", "", "files/abc/x.pck", false, "", false},
      {"//cdn.test/files", "", true, "cdn.test", "", "/files", false, "", false},
      {"files/x?", "", false, "", "", "files/x", true, "", false},
      {"files/x#", "", false, "", "", "files/x", false, "", true},
      {"a/b:c", "", false, "", "", "a/b:c", false, "", false},
      {"mailto:a@b", "mailto", false, "", "", "a@b", false, "", false},
      {"files/Žofia data", "", false, "", "", "files/Žofia data", false, "", false},
      {"", "", false, "", "", "", false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto u = parseURL(c.text);
    ASSERT_TRUE(u) << u.error().message();
    EXPECT_EQ(u->scheme, c.scheme);
    EXPECT_EQ(u->hasAuthority, c.authority);
    EXPECT_EQ(u->host, c.host);
    EXPECT_EQ(u->port, c.port);
    EXPECT_EQ(u->path, c.path);
    EXPECT_EQ(u->hasQuery, c.query);
    EXPECT_EQ(u->query, c.queryText);
    EXPECT_EQ(u->hasFragment, c.fragment);
  }
}

TEST(ParseURL, Errors) {
  struct Case {
    std::string text;
    std::string reason;
  };
  // The length 9 is needed for the row with a zero byte, as a plain literal would end at "files/a"
  // and parse without error. A scheme cannot start with a digit, so "1files:x" is read as a
  // relative path, whose first segment may not hold a colon.
  const Case cases[] = {
      {"files/a%zz", "malformed percent escape \"%zz\""},
      {"files/a%4", "malformed percent escape \"%4\""},
      {"files/a\nb", "control character in URL"},
      {std::string("files/a\0b", 9), "control character in URL"},
      {"a\x7f", "control character in URL"},
      {":foo", "missing scheme"},
      {"1files:x", "colon in first path segment of a relative reference"},
      {"fi les:x", "colon in first path segment of a relative reference"},
      {"http://h.test:80a/", "malformed port"},
      {"http://bad host/", "malformed host"},
      {"http://h<t/", "malformed host"},
      {"http://[::1/", "malformed IP literal"},
      {"http://[zz]/", "malformed IP literal"},
      {"http://[::1]x/", "malformed host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto u = parseURL(c.text);
    ASSERT_FALSE(u);
    const std::string& m = u.error().message();
    // Only the start and the end are compared, because the quoted URL between them may be escaped;
    // the newline row must not put a raw line break into a log.
    EXPECT_TRUE(m.starts_with("parse URL \"")) << m;
    EXPECT_TRUE(m.ends_with(": " + c.reason)) << m;
    EXPECT_EQ(m.find('\n'), std::string::npos) << "raw control byte in the message";
  }
}

// The examples of RFC 3986 section 5.4.
TEST(ResolveURL, ReferenceExamples) {
  const char* base = "http://a/b/c/d;p?q";
  struct Case {
    const char* ref;
    const char* want;
  };
  // The last base segment, "d;p", is dropped before a relative path is joined. For "../../../g"
  // the joined path is "/b/c/../../../g": two steps remove "c" and "b", the third finds nothing
  // left, and "/g" remains. Dots after "?" or "#" are plain text. "http:g" has a scheme and is
  // therefore complete, even though the base has the same one.
  const Case cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  auto b = parseURL(base);
  ASSERT_TRUE(b);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    auto r = parseURL(c.ref);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(resolveURL(*b, *r).text(), c.want);
  }
}

TEST(URLText, EscapesWhatAURLMayNotCarry) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Escaping works on UTF-8 bytes, so "Ž" becomes two escapes, %C5%BD. An existing escape such as
  // %2F is neither decoded nor escaped again, and a second "?" may stand in a query as it is.
  const Case cases[] = {
      {"https://h.test/a b/Ž?q=a b&c=\"d\"#f g",
       "https://h.test/a%20b/%C5%BD?q=a%20b&c=%22d%22#f%20g"},
      {"https://h.test/keep%2Fescapes/~-._!$&'()*+,;=:@",
       "https://h.test/keep%2Fescapes/~-._!$&'()*+,;=:@"},
      {"https://h.test/<>{}|^`[]", "https://h.test/%3C%3E%7B%7D%7C%5E%60%5B%5D"},
      {"https://h.test/?a/b?c", "https://h.test/?a/b?c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto u = parseURL(c.in);
    ASSERT_TRUE(u) << u.error().message();
    EXPECT_EQ(u->text(), c.out);
    // The text form reads back as the same reference.
    auto again = parseURL(u->text());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text(), c.out);
  }
}

// The joined path is "/..//evil.test/p", and removing the dots leaves "//evil.test/p". Written
// straight after "x:", those two slashes would turn the first segment into a host, so `text` has
// to write the path in a form that still reads as a path.
TEST(URLText, PathStartingWithTwoSlashesKeepsItsMeaning) {
  auto base = parseURL("x:/a");
  auto ref = parseURL("..//evil.test/p");
  ASSERT_TRUE(base && ref);
  UrlReference t = resolveURL(*base, *ref);
  EXPECT_EQ(t.path, "//evil.test/p");
  auto back = parseURL(t.text());
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->hasAuthority);
  // The written path may carry an extra dot segment in front, so it is normalised before the
  // comparison.
  EXPECT_EQ(removeDotSegments(back->path), "//evil.test/p");
}

// What the log learns of a failed request: the host and the path, never a
// user name, a password or the query (a CDN's signed token lives there).
TEST(AtURL, NamesHostAndPathOnly) {
  struct Case {
    std::string url, host, path;
  };
  const Case cases[] = {
      {"https://cdn.test/files/ab/x.pck?token=s3cr3t&expires=9", "cdn.test", "/files/ab/x.pck"},
      {"http://player:pa55@127.0.0.1:8080/launcher/stable.json#top", "127.0.0.1:8080",
       "/launcher/stable.json"},
      {"https://[::1]/a%20b", "::1", "/a%20b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Error e = atURL(Error("unexpected EOF", ErrorKind::eof), c.url);
    ASSERT_TRUE(e.request());
    EXPECT_EQ(e.request()->host, c.host);
    EXPECT_EQ(e.request()->path, c.path);
    // The message the classifier reads is the one raised.
    EXPECT_EQ(e.message(), "unexpected EOF");
  }
  // The innermost request stays: a retry's wrapper names no other host.
  Error inner = atURL(Error("cut").withBytes(5, 9), "https://a.test/f");
  Error outer = atURL(inner.wrap("download failed"), "https://b.test/g");
  EXPECT_EQ(outer.request()->host, "a.test");
  EXPECT_EQ(outer.request()->done, 5);
  EXPECT_EQ(outer.request()->total, 9);
  EXPECT_FALSE(atURL(Error(), "https://a.test/f"));
}

}  // namespace
}  // namespace tarro
