/*
 * Tests JSON decoding into structs and encoding back to text, using two small structs that stand
 * in for real documents. Each struct lists its members once in fields(), and both directions go
 * through that list, so names, order and omitEmpty are set in one place. Decoding is tried with
 * accepted, rejected and partly wrong input; encoding is compared byte for byte in its indented
 * and compact forms. The last test joins the two directions.
 */
#include "update/release/json.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

namespace tarro {
namespace {

// Stays an aggregate with Path before Size, since the tests build it as {"x/y", 5}.
struct Inner {
  std::string Path;
  int64_t Size = 0;
  template <class V>
  void fields(V& v) {
    v("path", Path);
    v("size", Size);
  }
};

struct Outer {
  std::string Active;
  std::string Previous;
  int64_t Generation = 0;
  std::vector<Inner> Files;
  std::optional<Inner> Extra;
  std::map<std::string, std::string> Table;
  // The order of these calls is the order of members in the encoded text. An empty member marked
  // omitEmpty is left out, while an unmarked one is still written.
  template <class V>
  void fields(V& v) {
    v("active", Active);
    v("previous", Previous, json::omitEmpty);
    v("generation", Generation);
    v("files", Files);
    v("extra", Extra, json::omitEmpty);
    v("table", Table, json::omitEmpty);
  }
};

TEST(JsonDecode, AppliesReadingRules) {
  struct Case {
    const char* name;
    const char* doc;
    std::string active;
    int64_t generation;
  };
  const Case cases[] = {
      {"exact", R"({"active":"a","generation":3})", "a", 3},
      {"any case", R"({"ACTIVE":"a","GeNeRaTiOn":3})", "a", 3},
      {"long s and kelvin fold", "{\"active\":\"x\",\"previou\xC5\xBF\":\"p\"}", "x", 0},
      {"later repeat wins in document order", R"({"active":"a","Active":"b","active":"c"})", "c",
       0},
      {"unknown skipped", R"({"nope":{"deep":[1,2]},"active":"a"})", "a", 0},
      {"null leaves the field", R"({"active":"a","active":null})", "a", 0},
      {"invalid utf-8 becomes U+FFFD", "{\"active\":\"a\xFFz\"}", "a\xEF\xBF\xBDz", 0},
      {"dash is not ignored", R"({"act-ive":"a"})", "", 0},
      {"trailing white space", "{\"active\":\"a\"} \n\t ", "a", 0},
      {"lone high surrogate becomes U+FFFD", R"({"active":"a\ud800z"})", "a\xEF\xBF\xBDz", 0},
      {"lone low surrogate becomes U+FFFD", R"({"active":"\uDC00"})", "\xEF\xBF\xBD", 0},
      {"high surrogate before a non-surrogate escape", R"({"active":"\ud800\u0041"})",
       "\xEF\xBF\xBD"
       "A",
       0},
      {"two high surrogates then a low", R"({"active":"\ud800\ud83d\ude00"})",
       "\xEF\xBF\xBD\xF0\x9F\x98\x80", 0},
      {"escaped backslash before u is text", R"({"active":"\\ud800"})", "\\ud800", 0},
      {"lone surrogate in a name", R"({"\ud800":1,"active":"a"})", "a", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = json::decode<Outer>(c.doc);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->Active, c.active);
    EXPECT_EQ(r->Generation, c.generation);
  }
}

TEST(JsonDecode, RejectsBadDocuments) {
  const char* cases[] = {
      R"({"active":"a"} {})",                   // two values
      R"({"active":"a"} x)",                    // trailing garbage
      R"({"generation":1.5})",                  // not an integer
      R"({"generation":1e2})",                  // exponent form is not an integer
      R"({"generation":9223372036854775808})",  // out of range
      R"({"active":5})",                        // wrong type
      R"({"files":{}})",                        // object for a list
      "",                                       // nothing
      "{\"active\":\"a\"",                      // cut short
      "{\"a\xFF\":1,}",                         // invalid byte and syntax error
  };
  // A NUL byte is no white space: whatever follows the value, it is not one document.
  using namespace std::string_literals;
  // The s suffix keeps the full length; as a const char* each of these would end at its first NUL.
  const std::string withNul[] = {
      "{\"active\":\"a\"}\0"s,   "{\"active\":\"a\"}\0{\"active\":\"b\"}"s,
      "{\"active\":\"a\"} \0 "s, "{\"active\":\"a\0\"}"s,
      "\0{\"active\":\"a\"}"s,
  };
  std::vector<std::string> docs(std::begin(cases), std::end(cases));
  docs.insert(docs.end(), std::begin(withNul), std::end(withNul));
  for (const std::string& doc : docs) {
    SCOPED_TRACE(doc);
    auto r = json::decode<Outer>(doc);
    EXPECT_FALSE(r.has_value());
    // EXPECT_FALSE does not stop the test, so the error is read only if there is one.
    if (!r) {
      EXPECT_FALSE(r.error().message().empty());
    }
  }
}

TEST(JsonDecode, WrongTypedMemberKeepsTheRest) {
  Outer o;
  // The wrong type comes first, so the later members show that decoding went on after the error.
  Error e = json::decodeInto(R"({"active":7,"generation":4,"previous":"p"})", o);
  EXPECT_TRUE(e);
  EXPECT_EQ(o.Generation, 4);
  EXPECT_EQ(o.Previous, "p");
}

TEST(JsonDecode, TablesKeepKeysAsWritten) {
  Outer o;
  // An Error is true on failure. Table keys differing only in case stay two entries, although
  // struct members match in any case.
  ASSERT_FALSE(json::decodeInto(R"({"table":{"privateKey":"x","PrivateKey":"y"}})", o));
  EXPECT_EQ(o.Table.at("privateKey"), "x");
  EXPECT_EQ(o.Table.at("PrivateKey"), "y");
}

TEST(JsonDecode, DeepNestingIsAnErrorNotACrash) {
  // Nesting this deep could exhaust the stack if each bracket cost a recursive call.
  std::string doc(100000, '[');
  EXPECT_FALSE(json::parse(doc).has_value());
}

TEST(JsonEncode, IndentedFileForm) {
  Outer o;
  o.Active = "a<b>&c\xE2\x80\xA8";
  o.Generation = -2;
  o.Files = {{"x/y", 5}};
  // std::map iterates in key order, so "b" is written before "z".
  o.Table = {{"z", "1"}, {"b", "2"}};
  EXPECT_EQ(json::encodeIndented(o),
            "{\n"
            "  \"active\": \"a\\u003cb\\u003e\\u0026c\\u2028\",\n"
            "  \"generation\": -2,\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"path\": \"x/y\",\n"
            "      \"size\": 5\n"
            "    }\n"
            "  ],\n"
            "  \"table\": {\n"
            "    \"b\": \"2\",\n"
            "    \"z\": \"1\"\n"
            "  }\n"
            "}\n");
}

TEST(JsonEncode, CompactFormAndAbsentList) {
  Outer o;
  o.Active = "q\"\\\n\x01\xFF";
  // The invalid byte FF comes out as U+FFFD in plain UTF-8, while control byte 01 becomes an
  // escape. The empty list is written as null.
  EXPECT_EQ(json::encodeCompact(o),
            "{\"active\":\"q\\\"\\\\\\n\\u0001\xEF\xBF\xBD\",\"generation\":0,\"files\":null}");
}

TEST(JsonEncode, RoundTrip) {
  Outer o;
  o.Active = "Žofia \xF0\x9F\x8E\xAE";
  o.Previous = "p";
  // The largest int64_t; passing through a double would round it to 2^63, which is out of range.
  o.Generation = 9223372036854775807LL;
  o.Files = {{"a", 1}, {"b", 2}};
  o.Extra = Inner{"e", 3};
  auto back = json::decode<Outer>(json::encodeIndented(o));
  ASSERT_TRUE(back.has_value());
  // Outer has no operator==, so the encoded texts are compared instead.
  EXPECT_EQ(json::encodeIndented(*back), json::encodeIndented(o));
}

}  // namespace
}  // namespace tarro
