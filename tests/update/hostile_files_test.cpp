// Local files that someone or something has damaged: every reader of a file
// the launcher keeps must come back with its documented default, never
// crash, hang or take the damage for data.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/signing.h"
#include "base/codec.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/release_fixture.h"
#include "support/substitute_game.h"
#include "support/temp_dir.h"
#include "support/test_programs.h"
#include "ui/news_cache.h"
#include "ui/strings.h"
#include "update/install/self_update.h"
#include "update/install/store.h"
#include "update/release/crypto.h"
#include "update/release/json.h"
#include "update/run/play.h"
#include "update/updater.h"

namespace tarro {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Sixty-four lowercase hex digits are the shape the state reader accepts as an identity. The state
// cases below show that 63 digits, or 64 capitals, read as empty.
const std::string digestA(64, 'a');
const std::string digestB(64, 'b');

// Damage that leaves no JSON document, made from the file's valid form.
struct Damage {
  std::string name;
  // Gets the caller's valid text, so one table serves every file format here. Entries that need no
  // starting text ignore the argument.
  std::function<std::string(const std::string& valid)> apply;
};

// Changes a to z and nothing else, whatever the C locale: 'a' is 97, and 97 - 97 + 65 gives 'A'.
// The digits of a hex digest pass through unchanged.
std::string upperASCII(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The brackets balance, so nested(2) is "[[]]", well-formed JSON. A reader that refuses
// nested(100000) does so for its depth or its type, not for broken syntax.
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The valid text must be a JSON object with at least one member and no space before its first
// brace. The last entry drops the first byte as the opening brace and puts its own member in
// front, so an empty object would leave a stray comma. The cuts also count on a closing brace:
// without one, rfind gives npos and substr returns the whole text undamaged. The table is built
// once and shared by the tests.
const std::vector<Damage>& unreadableDamage() {
  static const std::vector<Damage> damage = {
      {"empty", [](const std::string&) { return std::string(); }},
      {"binary garbage",
       [](const std::string&) {
         // The first byte is NUL, so the length has to be passed: built from the pointer alone,
         // the string would end there and repeat the empty case. The subtraction drops just the
         // literal's own terminator.
         static constexpr char bytes[] = "\x00\xff\xfe\x7f garbage \x01\x02";
         return std::string(bytes, sizeof bytes - 1);
       }},
      {"truncated", [](const std::string& v) { return v.substr(0, v.size() / 2); }},
      {"cut before the last brace", [](const std::string& v) { return v.substr(0, v.rfind('}')); }},
      {"trailing garbage", [](const std::string& v) { return v + "x"; }},
      {"two documents", [](const std::string& v) { return v + v; }},
      {"NUL inside", [](const std::string& v) { return v.substr(0, 3) + '\0' + v.substr(3); }},
      {"invalid UTF-8 outside strings", [](const std::string& v) { return "\xC0\xAF" + v; }},
      // Sizes that turn anything worse than linear into a hang, and far past
      // what any of these files holds; bigger only costs the suite time.
      {"8 MiB of [", [](const std::string&) { return std::string(8 << 20, '['); }},
      {"2 MiB of spaces", [](const std::string&) { return std::string(2 << 20, ' '); }},
      {"nested 100000 deep", [](const std::string&) { return nested(100000); }},
      {"valid but nested 100000 deep in a member",
       [](const std::string& v) { return "{\"x\": " + nested(100000) + ", " + v.substr(1); }},
  };
  return damage;
}

// ---- state.json -------------------------------------------------------------

struct StateCase {
  std::string name;
  std::string bytes;
  // What state() must return, after wrong types have been skipped and non-identities emptied, so
  // it can differ from what the bytes spell out.
  InstallState want;
};

// Compares member by member, so a failure shows which one was wrong. The caller's SCOPED_TRACE
// adds which damage caused it.
void expectState(const InstallState& got, const InstallState& want) {
  EXPECT_EQ(got.Active, want.Active);
  EXPECT_EQ(got.Previous, want.Previous);
  EXPECT_EQ(got.Generation, want.Generation);
  EXPECT_EQ(got.Failed, want.Failed);
}

// Goes through the program's own encoder, so member names and layout follow InstallState itself.
// The arguments are in its member order. Nothing is checked here, which lets a case store a
// malformed identity.
std::string stateText(const std::string& a, const std::string& p, int64_t g, const std::string& f) {
  return json::encodeIndented(InstallState{a, p, g, f});
}

TEST(HostileFiles, StateJSONReadsAsItsDefaults) {
  const std::string valid = stateText(digestA, digestB, 7, "whatever");
  std::vector<StateCase> cases;
  // The empty braces stand for the default state: no active or previous build, generation 0 and no
  // failed build.
  for (const Damage& d : unreadableDamage()) cases.push_back({d.name, d.apply(valid), {}});
  // The right length but the wrong letter case, so it tests the alphabet of an identity separately
  // from its length.
  const std::string upper(64, 'A');
  // Deep enough to test the skipping of a value, yet shallow enough that the rest of the file
  // still counts: generation 5 after it must be read, while 100000 levels lose the whole file.
  const std::string deepValue = std::string(400, '[') + std::string(400, ']');
  // Here a bad member costs only itself: generation "9" stays 0 while previous and failed are
  // kept. 9223372036854775808 is 2^63, one past the largest int64_t. Names match in any letter
  // case, so "generation": 3 followed by "GENERATION": 4 counts as a repeat and gives 4. A stray
  // byte FF becomes U+FFFD, the bytes EF BF BD: harmless in failed, which is free text, but 63
  // digits followed by it are no identity, so active reads as empty.
  cases.insert(cases.end(),
               {
                   {"the valid form", valid, {digestA, digestB, 7, "whatever"}},
                   {"wrong-typed members skipped, the rest applied",
                    R"({"active": 5, "previous": ")" + digestB +
                        R"(", "generation": "9", "failed": "not an identity"})",
                    {"", digestB, 0, "not an identity"}},
                   {"generation as a fraction",
                    R"({"active": ")" + digestA + R"(", "generation": 1.5})",
                    {digestA, "", 0, ""}},
                   {"generation past 64 bits", R"({"generation": 9223372036854775808})", {}},
                   {"nested value where text belongs",
                    R"({"active": )" + deepValue + R"(, "generation": 5})",
                    {"", "", 5, ""}},
                   {"duplicated members: the later wins",
                    R"({"active": ")" + digestA + R"(", "active": ")" + digestB +
                        R"(", "generation": 3, "GENERATION": 4})",
                    {digestB, "", 4, ""}},
                   {"non-identities read as empty, failed kept as stored",
                    stateText(upper, digestB.substr(1), 2, "../../evil"),
                    {"", "", 2, "../../evil"}},
                   {"invalid UTF-8 inside a text",
                    R"({"active": ")" + digestA + "\", \"failed\": \"\xff\"}",
                    {digestA, "", 0, "\xEF\xBF\xBD"}},
                   {"identity spoiled by invalid UTF-8",
                    R"({"active": ")" + digestA.substr(1) + "\xff\"}",
                    {}},
                   {"nulls leave the defaults",
                    R"({"active": null, "generation": null, "failed": null})",
                    {}},
                   {"an array instead of an object", "[1, 2, 3]", {}},
                   {"a bare text", "\"" + digestA + "\"", {}},
               });

  TempDir dir;
  Updater u;
  u.Layout = InstallLayout(dir.str("root"));
  fs::create_directories(dir.path() / "root");
  const fs::path file = dir.path() / "root" / "state.json";
  // One Updater serves all the cases, so state() must read the file anew on each call. A value
  // kept from the case before would show up in the comparison.
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(file, c.bytes);
    expectState(u.state(), c.want);
  }

  {
    SCOPED_TRACE("missing");
    // Also clears the way for the next block, since a folder can't be created where a file still
    // stands.
    fs::remove(file);
    expectState(u.state(), {});
  }
  {
    SCOPED_TRACE("a folder in its place");
    fs::create_directory(file);
    expectState(u.state(), {});
  }
}

// ---- the signing key file ---------------------------------------------------

struct KeyCase {
  std::string name;
  std::string bytes;
  // Empty: the key signs. Otherwise the exact error, or "decode" for the
  // JSON reader's own message.
  std::string want;
};

// Takes raw JSON, not text to be quoted, so a case can put a number, null or an object in the
// private key's place. The public member stays correct throughout.
std::string keyText(std::string_view privateMember) {
  return "{\n  \"privateKey\": " + std::string(privateMember) + ",\n  \"publicKey\": \"" +
         test::testKey().publicKeyHex + "\"\n}\n";
}

// Adds the quotes and escapes nothing, so the argument must already be fit for the inside of a
// JSON string.
std::string jsonText(std::string_view s) { return "\"" + std::string(s) + "\""; }

TEST(HostileFiles, KeyFileIsRefusedCleanly) {
  const test::TestKey& key = test::testKey();
  // The private key is stored as the 32-byte seed followed by the 32-byte public key, 64 bytes in
  // all, which makes 88 base64 characters.
  const std::string goodBase64 = base64Encode(key.seed + key.publicKey);
  const std::string valid = keyText(jsonText(goodBase64));
  std::string otherPublic(key.publicKey);
  // Flipping one bit in a copy keeps the length at 64 bytes and the base64 valid, so only a
  // comparison of the public half with the seed can refuse this key.
  otherPublic[0] = static_cast<char>(otherPublic[0] ^ 1);
  std::string wrapped = goodBase64;
  // Inserts the JSON escapes for CR and LF as four characters, because raw line breaks aren't
  // allowed inside a JSON string. Position 44 is the middle of the 88 characters and a multiple of
  // four, so no base64 group is split.
  wrapped.insert(44, "\\r\\n");

  std::vector<KeyCase> cases;
  for (const Damage& d : unreadableDamage()) cases.push_back({d.name, d.apply(valid), "decode"});
  const std::string invalid = "invalid private signing key";
  // The wanted error tells which stage refuses. The reader takes the file as a table of texts, so
  // a number under any name, even "x", fails with its own message. A null, missing or differently
  // capitalised name passes the reader and then fails the key check, as an empty key does. Of
  // repeated names the last counts: "AAAA" is only three bytes, so it is refused when last and
  // harmless when first.
  cases.insert(
      cases.end(),
      {
          {"the valid form", valid, ""},
          {"line-wrapped base64", keyText(jsonText(wrapped)), ""},
          {"private key as a number", keyText("12345"), "decode"},
          {"private key as an object", keyText(R"({"seed": "x"})"), "decode"},
          {"another member wrongly typed", R"({"privateKey": ")" + goodBase64 + R"(", "x": 1})",
           "decode"},
          {"an array instead of an object", "[" + jsonText(goodBase64) + "]", "decode"},
          {"not base64", keyText(jsonText("not*base64")), invalid},
          {"63 bytes", keyText(jsonText(base64Encode((key.seed + key.publicKey).substr(1)))),
           invalid},
          {"halves disagree", keyText(jsonText(base64Encode(key.seed + otherPublic))), invalid},
          {"invalid UTF-8 in the key", keyText("\"" + goodBase64.substr(1) + "\xff\""), invalid},
          {"null", keyText("null"), invalid},
          {"missing", R"({"publicKey": "00"})", invalid},
          {"name in other letter case", R"({"PrivateKey": ")" + goodBase64 + R"("})", invalid},
          {"duplicated: a bad one last",
           R"({"privateKey": ")" + goodBase64 + R"(", "privateKey": "AAAA"})", invalid},
          {"duplicated: the good one last",
           R"({"privateKey": "AAAA", "privateKey": ")" + goodBase64 + R"("})", ""},
      });

  TempDir dir;
  const fs::path release = dir.path() / "release.json", keyFile = dir.path() / "key.json",
                 output = dir.path() / "signed.json";
  test::writeFile(release, "{\"schema\": 1}\n");
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(keyFile, c.bytes);
    // Without this, the output of an earlier accepted key would still be there and make a later
    // refusal look as if it had written something.
    fs::remove(output);
    Error e = signRelease(test::u8string(release), test::u8string(keyFile), test::u8string(output));
    if (c.want.empty()) {
      ASSERT_FALSE(e) << e.message();
      auto envelope = json::decode<Envelope>(test::readFile(output));
      ASSERT_TRUE(envelope);
      // Verifies with the fixture's public key rather than the one in the file, which proves that
      // the intended seed signed. Text that is not base64 becomes empty and fails the check
      // instead of reaching an empty result.
      EXPECT_TRUE(ed25519Verify(key.publicKey, base64Decode(envelope->Payload).value_or(""),
                                base64Decode(envelope->Signature).value_or("")));
      continue;
    }
    ASSERT_TRUE(e);
    if (c.want == "decode") {
      // The reader's wording is left open. It just has to differ from the key check's message, so
      // that a syntax or type error isn't reported as a bad key.
      EXPECT_NE(e.message(), invalid);
    } else {
      EXPECT_EQ(e.message(), c.want);
    }
    EXPECT_FALSE(fs::exists(output)) << "a refused key writes nothing";
  }
}

// ---- language.json ----------------------------------------------------------

TEST(HostileFiles, LanguageJSONFallsBackToTheLocale) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string want;  // with the locale "pl-PL"
  };
  // The stored language differs from the locale's, so "uk" proves that the file was read and "pl"
  // that it was not used.
  const std::string valid = "{\n  \"language\": \"uk\"\n}\n";
  std::vector<Case> cases;
  for (const Damage& d : unreadableDamage()) cases.push_back({d.name, d.apply(valid), "pl"});
  // The member's name matches in any letter case, but its value must be an exact known code:
  // "LANGUAGE": "de" works while "DE" and "de-DE" do not. The NUL is written as a JSON escape, so
  // the reader accepts the document and gets a three-byte text. Comparing it as a C string would
  // stop at the NUL and wrongly take it for "de".
  cases.insert(cases.end(),
               {
                   {"the valid form", valid, "uk"},
                   {"other members skipped", R"({"theme": [1], "LANGUAGE": "de"})", "de"},
                   {"a number", R"({"language": 7})", "pl"},
                   {"an unknown code", R"({"language": "fr"})", "pl"},
                   {"a code in capitals", R"({"language": "DE"})", "pl"},
                   {"a code with a region", R"({"language": "de-DE"})", "pl"},
                   {"duplicated: the later wins", R"({"language": "de", "language": "sk"})", "sk"},
                   {"duplicated: a wrong type last", R"({"language": "de", "language": 1})", "pl"},
                   {"invalid UTF-8", "{\"language\": \"d\xff\"}", "pl"},
                   {"a NUL inside the code", "{\"language\": \"de\\u0000\"}", "pl"},
                   {"null", R"({"language": null})", "pl"},
               });

  TempDir dir;
  const fs::path file = dir.path() / "language.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(file, c.bytes);
    EXPECT_EQ(chooseLanguage("pl-PL", dir.str()), c.want);
  }
}

// ---- release.json in a version folder ----------------------------------------

TEST(HostileFiles, VersionFolderReleaseIsNotInstalled) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string wantError;    // of verifiedVersion; "" when it must succeed, "*" for any
    std::string wantVersion;  // installedVersion, shown only
  };
  test::ReleaseFixture f;
  const std::string valid = f.envelope();
  // Its version 2.0.0 makes it visible that installedVersion reads the envelope in the folder,
  // even when verifiedVersion refuses it.
  test::ReleaseFixture other(test::minimalGame(), "launcher executable bytes", 1, "2.0.0");
  Envelope envelope = json::decode<Envelope>(valid).value_or(Envelope{});
  const std::string payload = base64Decode(envelope.Payload).value_or("");
  // A seed of the proper 32 bytes, so the result is a well-formed Ed25519 signature over an
  // unchanged payload, and only the key is wrong.
  std::string foreignSeed(32, '\x07');

  std::vector<Case> cases;
  for (const Damage& d : unreadableDamage()) cases.push_back({d.name, d.apply(valid), "*", ""});
  // Trailing spaces are legal JSON, so the padded envelope still parses and shows 1.0.0. The
  // padding alone is as long as the limit, so together with the envelope it must exceed it. The
  // repeated payload is added by replacing the closing brace, which keeps the original signature
  // and lets the later member win.
  cases.insert(
      cases.end(),
      {
          {"the valid form", valid, "", "1.0.0"},
          {"another build's release", other.envelope(), "invalid version identity", "2.0.0"},
          {"signed by another key", test::signEnvelope(payload, foreignSeed),
           "invalid release signature", "1.0.0"},
          {"padded past the manifest limit", valid + std::string(maxManifestBytes, ' '),
           "oversized manifest", "1.0.0"},
          {"payload not base64",
           R"({"payload": "@@@@", "signature": ")" + envelope.Signature + R"("})", "*", ""},
          {"payload of garbage", test::signEnvelope("\x01garbage"), "*", ""},
          {"payload wrongly typed",
           R"({"payload": 5, "signature": ")" + envelope.Signature + R"("})", "*", ""},
          {"payload repeated: garbage last",
           valid.substr(0, valid.rfind('}')) + R"(, "payload": "AAAA"})", "*", ""},
      });

  TempDir dir;
  Updater u;
  u.Layout = InstallLayout(dir.str("root"));
  u.Source.URL = "https://releases.example.test/launcher/stable.json";
  u.Source.Key = test::testKey().publicKey;
  const std::string identity = gameID(f.release);
  // The state must name this build as active, or installedVersion would have no folder to take a
  // version from. A false Error means the write succeeded.
  ASSERT_FALSE(u.writeState(InstallState{identity, "", 1, ""}));
  const fs::path folder = test::u8path(u.Layout.versionDir(identity));
  fs::create_directories(folder);
  // Writes the real game files, looked up by digest, so that release.json is the one thing that
  // varies between the cases.
  for (const Asset& a : f.release.Game.Files) {
    test::writeFile(folder / test::u8path(a.Path), f.content.at(a.SHA256));
  }
  const fs::path file = folder / "release.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(file, c.bytes);
    auto entry = u.verifiedVersion(identity);
    if (c.wantError.empty()) {
      // The streamed message is evaluated only when the expectation fails, so error() isn't called
      // on a result that holds a value.
      EXPECT_TRUE(entry.has_value()) << entry.error().message();
    } else {
      ASSERT_FALSE(entry.has_value());
      EXPECT_NE(entry.error().message(), "");
      if (c.wantError != "*") {
        EXPECT_EQ(entry.error().message(), c.wantError);
      }
    }
    EXPECT_EQ(u.installedVersion(), c.wantVersion);
  }

  SCOPED_TRACE("a folder in its place");
  fs::remove(file);
  fs::create_directory(file);
  EXPECT_FALSE(u.verifiedVersion(identity).has_value());
  EXPECT_EQ(u.installedVersion(), "");
}

// ---- game-process.json --------------------------------------------------------

TEST(HostileFiles, GameProcessRecordIsNotARunningGame) {
  TempDir dir;
  Updater u;
  u.Layout = InstallLayout(dir.str("root"));
  const std::string build = u.Layout.versionDir(digestA);
  test::GameBehaviour behaviour;
  // A minute keeps the game alive through all the cases. If it exited early, the records that must
  // count as running would fail.
  behaviour.playSleepMs = 60000;
  behaviour.record = dir.str("runs.jsonl");
  ProcessOptions o;
  o.program = test::installSubstituteGame(test::u8path(build), behaviour);
  auto game = Process::start(o);
  ASSERT_TRUE(game.has_value()) << game.error().message();
  const std::string pid = std::to_string(game->pid());
  // Already a complete JSON text, with its quotes and any backslashes escaped, so the cases paste
  // it in without adding quotes. The invalid UTF-8 case cuts off the last character, the closing
  // quote, to put its bad byte inside.
  const std::string path = json::encodeCompact(o.program);
  const std::string valid = json::encodeIndented(gameProcess{game->pid(), o.program});

  struct Case {
    std::string name;
    std::string bytes;
    bool running;
  };
  std::vector<Case> cases;
  for (const Damage& d : unreadableDamage()) cases.push_back({d.name, d.apply(valid), false});
  // 18446744073709551617 is 2^64 + 1 and would wrap to 1. Adding 2^32 leaves the low 32 bits as
  // they were: pid 4321 becomes 4294971617, which cut to 32 bits is the live pid again, so the
  // range must be checked before narrowing. "PID" repeats "pid" in another letter case, and the
  // later value wins. The climbing path goes with a live pid, so the pid alone must not be enough.
  cases.insert(
      cases.end(),
      {
          {"the valid form", valid, true},
          {"pid as text", R"({"pid": ")" + pid + R"(", "path": )" + path + "}", false},
          {"pid as a fraction", R"({"pid": )" + pid + R"(.5, "path": )" + path + "}", false},
          {"pid past 64 bits", R"({"pid": 18446744073709551617, "path": )" + path + "}", false},
          {"pid past 32 bits, same low half",
           R"({"pid": )" + std::to_string((int64_t{1} << 32) + game->pid()) + R"(, "path": )" +
               path + "}",
           false},
          {"path as a number", R"({"pid": )" + pid + R"(, "path": 5})", false},
          {"path missing", R"({"pid": )" + pid + "}", false},
          {"duplicated: the live pid last",
           R"({"pid": 0, "path": )" + path + R"(, "PID": )" + pid + "}", true},
          {"duplicated: a wrong type last",
           R"({"pid": )" + pid + R"(, "path": )" + path + R"(, "pid": "x"})", false},
          {"invalid UTF-8 in the path",
           R"({"pid": )" + pid + R"(, "path": )" + path.substr(0, path.size() - 1) + "\xff\"}",
           false},
          {"path climbing out of the versions folder",
           R"({"pid": )" + pid + R"(, "path": )" +
               json::encodeCompact(joinPath(u.Layout.versionDir(".."), "TarroMerund.exe")) + "}",
           false},
      });

  const fs::path file = test::u8path(u.Layout.gameProcessFile());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(file, c.bytes);
    EXPECT_EQ(u.runningGame(), c.running);
  }
}

// ---- news.json -------------------------------------------------------------------

TEST(HostileFiles, NewsCacheIsDroppedUnlessItKeepsTheRules) {
  ReleaseNews news;
  news["en"] = {{"Patch 1.0", "Fixes"}};
  // The empty text belongs to the valid form: an item may come without any text as long as it has
  // a title.
  news["sk"] = {{"Oprava", ""}};
  const std::string valid = json::encodeIndented(NewsCache{news, "1.0.0"});
  const std::string item = R"({"title": "t", "text": "x"})";
  // Builds a raw JSON list of n equal items, with a comma before all but the first. items(6) makes
  // a list that is too long, and items(1) the smallest filled one.
  auto items = [&](int n) {
    std::string list = "[";
    for (int i = 0; i < n; ++i) list += (i ? "," : "") + item;
    return list + "]";
  };

  struct Case {
    std::string name;
    std::string bytes;
    std::string wantTitle;  // first English title; "" when nothing is cached
    std::string wantVersion;
  };
  std::vector<Case> cases;
  for (const Damage& d : unreadableDamage()) cases.push_back({d.name, d.apply(valid), "", ""});
  // One broken rule drops the whole cache, not just the offending part: a numeric version discards
  // good news, and an empty English list discards the Slovak one. The last case has a title and no
  // text and is still kept, so the missing text isn't what sinks the 121-letter title. Its bad
  // byte arrives as U+FFFD.
  cases.insert(cases.end(),
               {
                   {"the valid form", valid, "Patch 1.0", "1.0.0"},
                   {"no news member", R"({"version": "1.0.0"})", "", ""},
                   {"news null", R"({"news": null, "version": "1.0.0"})", "", ""},
                   {"news as a list", R"({"news": [1], "version": "1.0.0"})", "", ""},
                   {"english empty, slovak filled",
                    R"({"news": {"en": [], "sk": )" + items(1) + "}}", "", ""},
                   {"six items", R"({"news": {"en": )" + items(6) + "}}", "", ""},
                   {"an item's title wrongly typed", R"({"news": {"en": [{"title": 5}]}})", "", ""},
                   {"a title of 121 letters",
                    R"({"news": {"en": [{"title": ")" + std::string(121, 'x') + R"("}]}})", "", ""},
                   {"version wrongly typed",
                    R"({"news": {"en": )" + items(1) + R"(}, "version": 2})", "", ""},
                   {"duplicated: valid news last",
                    R"({"news": {"en": []}, "NEWS": {"en": )" + items(1) + R"(}, "version": "v"})",
                    "t", "v"},
                   {"invalid UTF-8 in a title", "{\"news\": {\"en\": [{\"title\": \"\xff\"}]}}",
                    "\xEF\xBF\xBD", ""},
               });

  TempDir dir;
  const std::string root = dir.str();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(dir.path() / newsFileName, c.bytes);
    auto cache = readNewsCache(root);
    // An empty title means that no cache may come back at all, so the expected version isn't
    // looked at.
    if (c.wantTitle.empty()) {
      EXPECT_FALSE(cache.has_value());
      continue;
    }
    ASSERT_TRUE(cache.has_value());
    // News is optional inside the cache as well, so it has to be checked before it is dereferenced
    // below.
    ASSERT_TRUE(cache->News.has_value());
    EXPECT_EQ((*cache->News)["en"].at(0).Title, c.wantTitle);
    EXPECT_EQ(cache->Version, c.wantVersion);
  }
}

// ---- self-failed.json ------------------------------------------------------------

TEST(HostileFiles, SelfFailedRecordBlocksOnlyTheBuildItNames) {
  TempDir dir;
  Updater u;
  u.Layout = InstallLayout(dir.str());
  test::ReleaseFixture f;
  const std::string failed = f.release.Launcher.SHA256;
  const std::string self = dir.str("running launcher.exe");
  // The contents must differ from the release's launcher. If the running file already matched it,
  // there would be no update for the record to block.
  test::writeFile(test::u8path(self), "the running launcher, not the release's");
  const std::string valid = json::encodeIndented(SelfFailed{failed});

  struct Case {
    std::string name;
    std::string bytes;
    bool due;
  };
  std::vector<Case> cases;
  for (const Damage& d : unreadableDamage()) cases.push_back({d.name, d.apply(valid), true});
  // Unlike the key file, a number under another name ("when": 5) doesn't spoil the record, and the
  // digest beside it still blocks. Both the member's name and the digest must match in letter
  // case, so a capitalised form of either leaves the update due. Of repeated digests the last
  // decides.
  cases.insert(
      cases.end(),
      {
          {"the valid form", valid, false},
          {"another build", json::encodeIndented(SelfFailed{digestB}), true},
          {"digest wrongly typed", R"({"sha256": 5})", true},
          {"another member wrongly typed", R"({"sha256": ")" + failed + R"(", "when": 5})", false},
          {"name in other letter case (a table of texts)", R"({"SHA256": ")" + failed + R"("})",
           true},
          {"duplicated: the failed build last",
           R"({"sha256": ")" + digestB + R"(", "sha256": ")" + failed + R"("})", false},
          {"duplicated: another build last",
           R"({"sha256": ")" + failed + R"(", "sha256": ")" + digestB + R"("})", true},
          {"digest in capitals", R"({"sha256": ")" + upperASCII(failed) + R"("})", true},
          {"invalid UTF-8", R"({"sha256": ")" + failed + "\xff\"}", true},
      });

  const fs::path file = test::u8path(u.Layout.selfFailedFile());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(file, c.bytes);
    EXPECT_EQ(selfUpdateDue(u.Layout, f.release, self), c.due);
  }
}

// ---- the self-update handshake -----------------------------------------------

// Only a JSON object of integers whose "parent" is the waiting launcher's id
// ends the wait; the launcher reads it as a table of integers, so member
// names are exact and any member of another type spoils the whole file.
TEST(HostileFiles, HandshakeCountsOnlyWhenItNamesTheLauncher) {
  // The test process plays the waiting launcher, so its own id is the one a handshake has to name.
  const int64_t self = currentProcessId();
  const std::string pid = std::to_string(self);
  const std::string valid = json::encodeIndented(SelfHandshake{self});

  struct Case {
    std::string name;
    std::string bytes;
    bool ready;
  };
  std::vector<Case> cases;
  for (const Damage& d : unreadableDamage()) cases.push_back({d.name, d.apply(valid), false});
  // Numbers must be written as integers: for id 4321, "4321.0" has the same value and is still
  // refused. Adding 2^32 gives 4294971617, whose low 32 bits are 4321 again, so a narrowed
  // comparison would wrongly accept it. The text "note" spoils the file although parent is right,
  // while the integer "attempt" does no harm.
  cases.insert(
      cases.end(),
      {
          {"the valid form", valid, true},
          {"compact, with another integer member", R"({"attempt": 2, "parent": )" + pid + "}",
           true},
          {"another launcher's id", R"({"parent": )" + std::to_string(self + 1) + "}", false},
          {"id as text", R"({"parent": ")" + pid + R"("})", false},
          {"id as a fraction", R"({"parent": )" + pid + ".5}", false},
          {"id with a zero fraction", R"({"parent": )" + pid + ".0}", false},
          {"id negated", R"({"parent": -)" + pid + "}", false},
          {"id past 64 bits", R"({"parent": 18446744073709551617})", false},
          {"id past 32 bits, same low half",
           R"({"parent": )" + std::to_string((int64_t{1} << 32) + self) + "}", false},
          {"id nested in an object", R"({"parent": {"parent": )" + pid + "}}", false},
          {"parent missing", R"({"attempt": 1})", false},
          {"parent null", R"({"parent": null})", false},
          {"name in other letter case (a table, not a record)", R"({"Parent": )" + pid + "}",
           false},
          {"another member wrongly typed", R"({"parent": )" + pid + R"(, "note": "x"})", false},
          {"duplicated: the launcher's id last is a handshake (the last wins)",
           R"({"parent": 1, "parent": )" + pid + "}", true},
          {"duplicated: another id last",
           R"({"parent": )" + pid + R"(, "parent": )" + std::to_string(self + 1) + "}", false},
          {"duplicated: a wrong type last", R"({"parent": )" + pid + R"(, "parent": "x"})", false},
          {"an array instead of an object", "[" + pid + "]", false},
          {"a bare number", pid, false},
      });

  TempDir dir;
  // The name carries the right id in all the cases, so what decides is the content and not the
  // file's name.
  const std::string file = dir.str("ready-" + pid + ".json");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(test::u8path(file), c.bytes);
    EXPECT_EQ(detail::handshakeArrived(file, self), c.ready);
  }

  {
    SCOPED_TRACE("missing");
    // The next block needs this too, as it creates a folder under the same name.
    fs::remove(test::u8path(file));
    EXPECT_FALSE(detail::handshakeArrived(file, self));
  }
  {
    SCOPED_TRACE("a folder in its place");
    fs::create_directory(test::u8path(file));
    EXPECT_FALSE(detail::handshakeArrived(file, self));
  }
}

// The whole wait with a helper that says nothing itself: the handshake file
// is kept in place from outside. A hostile one keeps the launcher polling to
// its limit; the valid one ends the wait.
TEST(HostileFiles, HandshakeWaitSeesThroughAHostileFile) {
  const int64_t self = currentProcessId();
  const std::string pid = std::to_string(self);
  TempDir dir;
  const fs::path staging = dir.path() / "self";
  fs::create_directories(staging);
  const std::string staged = test::u8string(staging / stagedLauncherName);
  // A real program has to stand at the staged path so that starting it succeeds. What then decides
  // the result is the handshake file.
  fs::copy_file(test::u8path(test::testProgramPath("process_child")), test::u8path(staged));
  // Must be the name the wait looks for: beside the staged program, with the id of this process,
  // which is the helper's parent.
  const std::string handshake = test::u8string(staging / ("ready-" + pid + ".json"));

  struct Row {
    const char* name;
    std::string bytes;
    bool ready;
  };
  const Row rows[] = {
      {"duplicated: a wrong type last", R"({"parent": )" + pid + R"(, "parent": "x"})", false},
      {"the valid form", json::encodeIndented(SelfHandshake{self}), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Rewritten over and over: the wait deletes any handshake before it
    // starts the helper.
    std::atomic<bool> stop = false;
    // The result of a write is ignored because another follows about 10 ms later, so one that
    // collides with the wait's own delete or read does no lasting harm. The flag is atomic because
    // both threads use it.
    std::thread writer([&] {
      while (!stop) {
        (void)atomicBytes(handshake, row.bytes);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    // The hostile row always runs to its limit, so it gets one second. The valid row ends as soon
    // as the file is seen, so its 20 seconds cost nothing and leave room for a slow machine.
    auto helper =
        detail::startSelfHelper(staged, dir.str("TarroMerundLauncher.exe"),
                                row.ready ? std::chrono::seconds(20) : std::chrono::seconds(1));
    // The order matters. The writer has to be joined before the file is removed, or it could put
    // the file back and this row's bytes would greet the next one. The join also comes before the
    // assertions, since a failed ASSERT returns at once and destroying a joinable thread ends the
    // program.
    stop = true;
    writer.join();
    fs::remove(test::u8path(handshake));
    if (row.ready) {
      EXPECT_TRUE(helper.has_value()) << helper.error().message();
    } else {
      ASSERT_FALSE(helper.has_value());
      // The exact message shows that the wait ran out, and that the helper did not simply fail to
      // start.
      EXPECT_EQ(helper.error().message(), "launcher update helper did not become ready");
    }
  }
}

}  // namespace
}  // namespace tarro
