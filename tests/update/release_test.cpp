#include "update/release/release.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "base/codec.h"
#include "support/release_fixture.h"
#include "support/temp_dir.h"
#include "update/release/crypto.h"
#include "update/updater.h"

namespace tarro {
namespace {

using test::assetFor;
using test::ReleaseFixture;
using test::signEnvelope;
using test::verifyingSource;

// Empty: accepted.
std::string outcome(const Result<Release>& r) { return r ? "" : r.error().message(); }

// The table is shared with the publisher's release builder (its own test reads
// the same file), so the tool can never accept a name the launcher refuses.
TEST(SafePath, Rules) {
  const char* dir = std::getenv("TM_TEST_SOURCE_DIR");
  ASSERT_NE(dir, nullptr);
  std::ifstream in(std::filesystem::u8path(dir) / "support" / "asset_paths.json");
  ASSERT_TRUE(in) << "cannot read support/asset_paths.json";
  auto cases = nlohmann::json::parse(in);
  ASSERT_GT(cases.size(), 0u);
  for (const auto& c : cases) {
    std::string path = c.at(0).get<std::string>();
    SCOPED_TRACE(path);
    EXPECT_EQ(safePath(path), c.at(1).get<bool>());
  }
}

const char* clashName(PathClash c) {
  switch (c) {
    case PathClash::none:
      return "none";
    case PathClash::reserved:
      return "reserved";
    case PathClash::sameFile:
      return "sameFile";
    case PathClash::fileAndFolder:
      return "fileAndFolder";
    case PathClash::shortName:
      return "shortName";
  }
  return "?";
}

// Sets of game paths beside the two every release has, as a launcher on
// Windows would place them in one folder, each set through the rule itself
// and through verify. The publisher's tool decides with the same rule.
TEST(ReleasePaths, NamesWindowsTakesForOne) {
  struct Case {
    std::vector<std::string> paths;
    PathClash clash;
  };
  const Case cases[] = {
      {{"data/level.bin", "data/other.bin"}, PathClash::none},
      // Windows puts both files in one folder: nothing is lost.
      {{"Data/a.bin", "data/b.bin"}, PathClash::none},
      {{"data.bin", "data/level.bin"}, PathClash::none},
      {{"datafile", "data/file"}, PathClash::none},
      {{"data/release.json"}, PathClash::none},
      {{"levels/release.json/x.bin"}, PathClash::none},
      {{"savegame~1.dat"}, PathClash::none},  // a base of 10: never a short name
      {{"a~1.tar.gz"}, PathClash::none},      // two dots: never a short name
      {{"music.o~1"}, PathClash::none},       // short names carry "~" in the base only
      {{"abcdefgh.dat", "ABCDEFGH.TXT"}, PathClash::none},

      {{"A.dat", "a.dat"}, PathClash::sameFile},
      {{"Release.JSON"}, PathClash::reserved},
      {{"Release.json/x.bin"}, PathClash::reserved},
      {{"data/level.bin", "Data"}, PathClash::fileAndFolder},
      {{"Data", "data/level.bin"}, PathClash::fileAndFolder},
      {{"data", "data/level.bin"}, PathClash::fileAndFolder},
      {{"maps/forest/deep/x.bin", "MAPS/Forest"}, PathClash::fileAndFolder},
      {{"ŽOFIA", "žofia/x.txt"}, PathClash::fileAndFolder},
      {{"tarromerund.exe/x.bin"}, PathClash::fileAndFolder},
      {{"LONGFI~1.DAT", "longfilename.dat"}, PathClash::shortName},
      {{"longfilename.dat", "longfi~1.dat"}, PathClash::shortName},
      {{"LONGFI~1.DAT"}, PathClash::shortName},       // the alias may be of a file no release lists
      {{"RELEAS~1.JSO"}, PathClash::shortName},       // release.json's own
      {{"AB12CD~1.DAT"}, PathClash::shortName},       // Windows' hashed form
      {{"data/LONG~0L0.DAT"}, PathClash::shortName},  // Wine's form
      {{"LONGFO~1/x.bin"}, PathClash::shortName},
      {{"~"}, PathClash::shortName},
      {{"ŽOFIAČ~1.TXT"}, PathClash::shortName},
  };
  ReleaseSource source = verifyingSource();
  for (const Case& c : cases) {
    std::string names;
    for (const std::string& p : c.paths) names += p + " ";
    SCOPED_TRACE(names);
    ReleasePaths paths;
    std::vector<std::string> all = {"TarroMerund.exe", "TarroMerund.pck"};
    all.insert(all.end(), c.paths.begin(), c.paths.end());
    PathClash got = PathClash::none;
    for (const std::string& p : all) {
      if ((got = paths.add(p)) != PathClash::none) break;
    }
    EXPECT_STREQ(clashName(got), clashName(c.clash));

    ReleaseFixture fx;
    for (const std::string& p : c.paths) fx.release.Game.Files.push_back(assetFor(p, p));
    EXPECT_EQ(outcome(source.verify(fx.envelope())),
              c.clash == PathClash::none ? "" : "duplicate or reserved asset");
  }
}

// The earlier path a clash names, for the publisher's message.
TEST(ReleasePaths, NamesTheEarlierPath) {
  ReleasePaths paths;
  ASSERT_EQ(paths.add("Data"), PathClash::none);
  ASSERT_EQ(paths.add("sub/x.bin"), PathClash::none);
  EXPECT_STREQ(clashName(paths.add("data/level.bin")), "fileAndFolder");
  EXPECT_EQ(paths.clashedWith(), "Data");
  EXPECT_STREQ(clashName(paths.add("SUB")), "fileAndFolder");
  EXPECT_EQ(paths.clashedWith(), "sub/x.bin");
  EXPECT_STREQ(clashName(paths.add("DATA")), "sameFile");
  EXPECT_EQ(paths.clashedWith(), "Data");
  EXPECT_TRUE(paths.holds("data"));
  EXPECT_FALSE(paths.holds("sub"));
}

TEST(ReleaseNews, Rule) {
  auto item = [](std::string title, std::string text = "") { return NewsItem{title, text}; };
  auto repeat = [](std::string_view unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
  };
  struct Case {
    const char* name;
    std::function<void(ReleaseNews&)> edit;
    bool valid;
  };
  const Case cases[] = {
      {"one english item", [](ReleaseNews&) {}, true},
      {"limits counted in code points",
       [&](ReleaseNews& n) { n["en"] = {item(repeat("ž", 120), repeat("日", 240))}; }, true},
      {"five items per language",
       [&](ReleaseNews& n) { n["ru"] = std::vector<NewsItem>(5, item("t")); }, true},
      {"english empty, slovak filled",
       [&](ReleaseNews& n) {
         n["en"].clear();
         n["sk"] = {item("t")};
       },
       false},
      {"six items", [&](ReleaseNews& n) { n["de"] = std::vector<NewsItem>(6, item("t")); }, false},
      {"empty title", [&](ReleaseNews& n) { n["pl"] = {item("")}; }, false},
      {"121-character title", [&](ReleaseNews& n) { n["en"] = {item(repeat("ž", 121))}; }, false},
      {"241-character text", [&](ReleaseNews& n) { n["uk"] = {item("t", repeat("a", 241))}; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseNews news;
    news["en"] = {item("Patch", "Fixes")};
    c.edit(news);
    EXPECT_EQ(news.valid(), c.valid);
  }
}

// The news members keep the bytes and the order releases and news.json have
// always had: en and sk always (null when empty), the others only with items.
TEST(ReleaseNews, WrittenInTheFormatsOrder) {
  const std::string item = R"([{"title":"T","text":""}])";
  struct Case {
    const char* name;
    std::vector<std::string_view> filled;
    std::string want;
  };
  const Case cases[] = {
      {"english alone", {"en"}, R"({"en":)" + item + R"(,"sk":null})"},
      {"filled in another order",
       {"ru", "de", "en", "uk", "sk", "pl", "es"},
       R"({"en":)" + item + R"(,"sk":)" + item + R"(,"es":)" + item + R"(,"pl":)" + item +
           R"(,"de":)" + item + R"(,"uk":)" + item + R"(,"ru":)" + item + "}"},
      {"english and russian",
       {"en", "ru"},
       R"({"en":)" + item + R"(,"sk":null,"ru":)" + item + "}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseNews news;
    for (std::string_view code : c.filled) news[code] = {{"T", ""}};
    EXPECT_EQ(json::encodeCompact(news), c.want);
    auto back = json::decode<ReleaseNews>(c.want);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(json::encodeCompact(*back), c.want);
  }
}

// Every rule of a release, one mutation of a valid release per row.
TEST(Verify, ReleaseRules) {
  auto file = [](std::string path, int64_t size = 10) {
    Asset a = assetFor(path, path);
    a.Size = size;
    return a;
  };
  auto files = [&](int n) {
    std::vector<Asset> list = {file("TarroMerund.exe"), file("tarromerund.pck")};
    for (int i = 2; i < n; ++i) list.push_back(file("extra" + std::to_string(i)));
    list.resize(n);
    return list;
  };
  using Edit = std::function<void(Release&)>;
  auto onGameFile = [](std::function<void(Asset&)> f) {
    return [f](Release& r) { f(r.Game.Files[1]); };
  };
  auto onLauncher = [](std::function<void(Asset&)> f) {
    return [f](Release& r) { f(r.Launcher); };
  };
  struct Case {
    const char* name;
    Edit edit;
    std::string error;
  };
  const Case cases[] = {
      {"valid", [](Release&) {}, ""},
      {"64 files", [&](Release& r) { r.Game.Files = files(64); }, ""},
      {"1 file", [&](Release& r) { r.Game.Files = files(1); }, "invalid release"},
      {"65 files", [&](Release& r) { r.Game.Files = files(65); }, "invalid release"},
      {"schema 2", [](Release& r) { r.Schema = 2; }, "invalid release"},
      {"generation 0", [](Release& r) { r.Generation = 0; }, "invalid release"},
      {"entry in other case", [](Release& r) { r.Game.Entry = "tarromerund.exe"; },
       "invalid release"},
      {"empty game version", [](Release& r) { r.Game.Version.clear(); }, "invalid release"},
      {"empty launcher version", [](Release& r) { r.LauncherVersion.clear(); }, "invalid release"},
      {"release rule before asset rule",
       [](Release& r) {
         r.Schema = 2;
         r.Launcher.Size = 0;
       },
       "invalid release"},

      {"largest asset", onGameFile([](Asset& a) { a.Size = int64_t{1} << 31; }), ""},
      {"size 0", onGameFile([](Asset& a) { a.Size = 0; }), "invalid asset"},
      {"size 2^31 + 1", onGameFile([](Asset& a) { a.Size = (int64_t{1} << 31) + 1; }),
       "invalid asset"},
      {"upper-case digest", onGameFile([](Asset& a) {
         for (char& c : a.SHA256) c = static_cast<char>(std::toupper(c));
       }),
       "invalid asset"},
      {"short digest", onGameFile([](Asset& a) { a.SHA256.pop_back(); }), "invalid asset"},
      {"dot-dot segment", onGameFile([](Asset& a) { a.Path = "../tarromerund.pck"; }),
       "invalid asset"},
      {"doubled slash", onGameFile([](Asset& a) { a.Path = "data//x.pck"; }), "invalid asset"},
      {"trailing slash", onGameFile([](Asset& a) { a.Path = "data/"; }), "invalid asset"},
      {"segment ending in dot", onGameFile([](Asset& a) { a.Path = "data./x"; }), "invalid asset"},
      {"AUX.txt", onGameFile([](Asset& a) { a.Path = "AUX.txt"; }), "invalid asset"},
      {"lpt9", onGameFile([](Asset& a) { a.Path = "sub/lpt9"; }), "invalid asset"},
      {"chunk index named by digest and size", onGameFile([](Asset& a) {
         a.ChunkIndex = ChunkIndexRef{sha256Hex("index"), 64 << 20};
       }),
       ""},
      {"chunk index with upper-case digest", onGameFile([](Asset& a) {
         a.ChunkIndex = ChunkIndexRef{std::string(64, 'A'), 100};
       }),
       "invalid asset"},
      {"chunk index of size 0", onGameFile([](Asset& a) {
         a.ChunkIndex = ChunkIndexRef{sha256Hex("index"), 0};
       }),
       "invalid asset"},
      {"chunk index over 64 MiB", onLauncher([](Asset& a) {
         a.ChunkIndex = ChunkIndexRef{sha256Hex("index"), (64 << 20) + 1};
       }),
       "invalid asset"},
      {"launcher checked like a game file", onLauncher([](Asset& a) { a.Size = 0; }),
       "invalid asset"},
      {"launcher path must be safe", onLauncher([](Asset& a) { a.Path = "/launcher.exe"; }),
       "invalid asset"},

      {"url with leading slash", onGameFile([](Asset& a) { a.URL = "/" + a.URL; }),
       "invalid asset URL"},
      {"url under another digest",
       [](Release& r) { r.Game.Files[1].URL = "files/" + r.Game.Files[0].SHA256 + "/x.pck"; },
       "invalid asset URL"},
      {"url with scheme and host",
       onGameFile([](Asset& a) { a.URL = "https://cdn.example.test/" + a.URL; }),
       "invalid asset URL"},
      {"url with host only", onGameFile([](Asset& a) { a.URL = "//cdn.example.test/" + a.URL; }),
       "invalid asset URL"},
      {"url with query", onGameFile([](Asset& a) { a.URL += "?v=2"; }), "invalid asset URL"},
      {"url with fragment", onGameFile([](Asset& a) { a.URL += "#top"; }), "invalid asset URL"},
      {"url with dot-dot", onGameFile([](Asset& a) { a.URL += "/../x"; }), "invalid asset URL"},
      {"url folder only", onGameFile([](Asset& a) { a.URL = "files/" + a.SHA256 + "/"; }),
       "invalid asset URL"},
      {"url without files folder",
       onGameFile([](Asset& a) { a.URL = a.SHA256 + "/tarromerund.pck"; }), "invalid asset URL"},
      {"launcher url checked too", onLauncher([](Asset& a) { a.URL = "files/x/launcher.exe"; }),
       "invalid asset URL"},
      {"url parse error returned as is",
       onGameFile([](Asset& a) { a.URL = "files/" + a.SHA256 + "/a%zz"; }), "parse URL \"files/"},

      {"paths differing in case",
       [&](Release& r) { r.Game.Files.push_back(file("TARROMERUND.pck")); },
       "duplicate or reserved asset"},
      {"paths differing in non-ASCII case",
       [&](Release& r) {
         r.Game.Files.push_back(file("Žofia.txt"));
         r.Game.Files.push_back(file("žofia.txt"));
       },
       "duplicate or reserved asset"},
      {"release.json in any case",
       [&](Release& r) { r.Game.Files.push_back(file("Release.JSON")); },
       "duplicate or reserved asset"},
      {"release.json in a sub-folder",
       [&](Release& r) { r.Game.Files.push_back(file("data/release.json")); }, ""},
      {"launcher shares a game path", [](Release& r) { r.Launcher.Path = "TarroMerund.exe"; }, ""},

      {"required files in other case",
       [&](Release& r) {
         r.Game.Files = {file("TarroMerund.EXE"), file("tarromerund.pck")};
       },
       ""},
      {"no pack file",
       [&](Release& r) {
         r.Game.Files = {file("TarroMerund.exe"), file("other.pck")};
       },
       "incomplete game"},
      {"total of 2^32",
       [&](Release& r) {
         r.Game.Files = {file("TarroMerund.exe", int64_t{1} << 31),
                         file("tarromerund.pck", (int64_t{1} << 31) - 1)};
         r.Launcher.Size = 1;
       },
       ""},
      {"total of 2^32 + 1 counts the launcher",
       [&](Release& r) {
         r.Game.Files = {file("TarroMerund.exe", int64_t{1} << 31),
                         file("tarromerund.pck", int64_t{1} << 31)};
         r.Launcher.Size = 1;
       },
       "incomplete game"},
  };
  ReleaseSource source = verifyingSource();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseFixture fx;
    c.edit(fx.release);
    std::string got = outcome(source.verify(fx.envelope()));
    if (c.error.starts_with("parse URL")) {
      EXPECT_TRUE(got.starts_with(c.error)) << got;
    } else {
      EXPECT_EQ(got, c.error);
    }
  }
}

TEST(Verify, ReturnsTheSignedRelease) {
  ReleaseFixture fx({{"TarroMerund.exe", "exe"}, {"tarromerund.pck", "pck"}, {"a/b.dat", "b"}},
                    "launcher", 7, "2.5.0");
  auto r = verifyingSource().verify(fx.envelope());
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->Generation, 7);
  EXPECT_EQ(r->Game.Version, "2.5.0");
  ASSERT_EQ(r->Game.Files.size(), 3u);
  EXPECT_EQ(r->Game.Files[2].Path, "a/b.dat");
  EXPECT_EQ(r->Game.Files[2].SHA256, sha256Hex("b"));
  EXPECT_EQ(r->Launcher.Size, 8);
  EXPECT_FALSE(r->News.has_value());
}

TEST(Verify, BrokenNewsIsDroppedNotFatal) {
  ReleaseFixture fx;
  fx.release.News = ReleaseNews{};
  (*fx.release.News)["en"] = {{"Title", "Text"}};
  ReleaseSource source = verifyingSource();
  auto kept = source.verify(fx.envelope());
  ASSERT_TRUE(kept);
  ASSERT_TRUE(kept->News.has_value());
  EXPECT_EQ((*kept->News)["en"][0].Title, "Title");

  (*fx.release.News)["en"].clear();
  (*fx.release.News)["sk"] = {{"Titulok", ""}};
  auto dropped = source.verify(fx.envelope());
  ASSERT_TRUE(dropped) << dropped.error().message();
  EXPECT_FALSE(dropped->News.has_value());
}

TEST(Verify, EnvelopeAndSignature) {
  ReleaseFixture fx;
  const std::string payload = fx.payload();
  auto tweaked = payload;
  tweaked[tweaked.find("1.0.0")] = '2';
  auto bareEnvelope = [](std::string p, std::string s) {
    return R"({"payload":")" + p + R"(","signature":")" + s + R"("})";
  };
  auto signature = [&](std::string_view p) {
    auto env = json::decode<Envelope>(signEnvelope(p));
    return env ? env->Signature : std::string();
  };
  const std::string goodSig = signature(payload);
  auto otherKey = ed25519Generate();
  ASSERT_TRUE(otherKey);

  struct Case {
    const char* name;
    std::string envelope;
    std::string key;
    std::string error;  // empty: accepted; "*": the decoder's own error
  };
  const std::string testKey = test::testKey().publicKey;
  const Case cases[] = {
      {"valid", signEnvelope(payload), testKey, ""},
      {"member names in capitals",
       bareEnvelope(base64Encode(payload), goodSig).replace(2, 7, "PAYLOAD"), testKey, ""},
      {"one byte of payload changed", bareEnvelope(base64Encode(tweaked), goodSig), testKey,
       "invalid release signature"},
      {"signed by another key", signEnvelope(payload, otherKey->seed), testKey,
       "invalid release signature"},
      {"trust key of 31 bytes", signEnvelope(payload), testKey.substr(0, 31),
       "invalid release signature"},
      {"empty trust key", signEnvelope(payload), "", "invalid release signature"},
      {"signature of 63 bytes",
       bareEnvelope(base64Encode(payload), base64Encode(base64Decode(goodSig)->substr(0, 63))),
       testKey, "invalid release signature"},
      {"no signature", bareEnvelope(base64Encode(payload), ""), testKey,
       "invalid release signature"},
      {"payload not base64", bareEnvelope("%%%", goodSig), testKey, "*"},
      {"signature not base64", bareEnvelope(base64Encode(payload), "abc"), testKey, "*"},
      {"envelope not JSON", "{\"payload\":", testKey, "*"},
      {"trailing garbage after envelope", signEnvelope(payload) + "x", testKey, "*"},
      {"payload wrong JSON type", signEnvelope(R"({"schema":"1"})"), testKey, "*"},
      {"payload signed but not JSON", signEnvelope("not json"), testKey, "*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseSource source = verifyingSource();
    source.Key = c.key;
    std::string got = outcome(source.verify(c.envelope));
    if (c.error == "*") {
      EXPECT_NE(got, "");
      EXPECT_NE(got, "invalid release signature");
      EXPECT_NE(got, "invalid release");
    } else {
      EXPECT_EQ(got, c.error);
    }
  }
}

// The signature covers the bytes as signed: any spelling of the same release
// decodes alike.
TEST(Verify, PayloadSpellingIsFree) {
  ReleaseFixture fx;
  std::string doc = fx.payload();
  for (const char* name : {"\"schema\"", "\"generation\"", "\"game\"", "\"files\"", "\"sha256\""}) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    for (size_t at = doc.find(name); at != std::string::npos; at = doc.find(name, at + 1)) {
      doc.replace(at, upper.size(), upper);
    }
  }
  doc.insert(1, R"("comment":{"nested":[1,2,3]},  )");
  auto r = verifyingSource().verify(signEnvelope(doc));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->Schema, 1);
  EXPECT_EQ(r->Game.Files.size(), 2u);
  EXPECT_EQ(r->Game.Files[0].SHA256, fx.release.Game.Files[0].SHA256);
}

// A launcher built before chunk indexes existed reads assets with exactly
// these members; the new one must pass it by as any unknown member.
struct AssetBeforeChunkIndexes {
  std::string Path, URL, SHA256;
  int64_t Size = 0;
  template <class V>
  void fields(V& v) {
    v("path", Path);
    v("url", URL);
    v("sha256", SHA256);
    v("size", Size);
  }
};

TEST(Verify, ChunkIndexMemberIsOptional) {
  ReleaseFixture fx;
  Asset& pack = fx.release.Game.Files[1];
  pack.ChunkIndex = ChunkIndexRef{sha256Hex("index"), 4242};
  auto r = verifyingSource().verify(fx.envelope());
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(r->Game.Files[1].ChunkIndex.has_value());
  EXPECT_EQ(r->Game.Files[1].ChunkIndex->SHA256, sha256Hex("index"));
  EXPECT_EQ(r->Game.Files[1].ChunkIndex->Size, 4242);
  EXPECT_FALSE(r->Game.Files[0].ChunkIndex.has_value());
  EXPECT_EQ(chunkIndexURL(r->Game.Files[1]),
            "files/" + pack.SHA256 + "/" + sha256Hex("index") + ".chunks");
  EXPECT_EQ(chunkIndexURL(r->Game.Files[0]), "");

  auto old = json::decode<AssetBeforeChunkIndexes>(json::encodeCompact(pack));
  ASSERT_TRUE(old) << old.error().message();
  EXPECT_EQ(old->SHA256, pack.SHA256);
  EXPECT_EQ(old->Size, pack.Size);
}

// A launcher built before file hosts existed reads releases with exactly
// these members.
struct ReleaseBeforeFileHosts {
  int64_t Schema = 0;
  int64_t Generation = 0;
  std::string LauncherVersion;
  Asset Launcher;
  GameRelease Game;
  template <class V>
  void fields(V& v) {
    v("schema", Schema);
    v("generation", Generation);
    v("launcherVersion", LauncherVersion);
    v("launcher", Launcher);
    v("game", Game);
  }
};

// Further file hosts are plain addresses of folders; an older launcher
// skips the member, as it skips every member it does not know.
TEST(Verify, FileHostsMember) {
  struct Case {
    const char* name;
    std::vector<std::string> hosts;
    bool insecure;
    std::string error;
  };
  const std::string bad = "invalid release file host";
  const std::vector<Case> cases{
      {"none", {}, false, ""},
      {"two https folders",
       {"https://b.example.test/launcher/", "https://c.example.test/"},
       false,
       ""},
      {"http where the build allows it", {"http://127.0.0.1:8080/launcher/"}, true, ""},
      {"http", {"http://b.example.test/launcher/"}, false, bad},
      {"another scheme", {"ftp://b.example.test/launcher/"}, true, bad},
      {"credentials", {"https://user:secret@b.example.test/launcher/"}, false, bad},
      {"a query", {"https://b.example.test/launcher/?token=1"}, false, bad},
      {"a fragment", {"https://b.example.test/launcher/#x"}, false, bad},
      {"not a folder", {"https://b.example.test/launcher"}, false, bad},
      {"no host", {"https:///launcher/"}, false, bad},
      {"relative", {"launcher/"}, false, bad},
      {"nine hosts", std::vector<std::string>(9, "https://b.example.test/"), false, bad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseFixture fx;
    fx.release.FileHosts = c.hosts;
    auto r = verifyingSource("https://releases.example.test/launcher/stable.json", c.insecure)
                 .verify(fx.envelope());
    EXPECT_EQ(outcome(r), c.error);
    if (r) {
      EXPECT_EQ(r->FileHosts, c.hosts);
    }
  }
  // Launchers that predate the member read the same document.
  ReleaseFixture fx;
  fx.release.FileHosts = {"https://b.example.test/launcher/"};
  const std::string doc = fx.payload();
  EXPECT_NE(doc.find("\"fileHosts\""), std::string::npos);
  auto old = json::decode<ReleaseBeforeFileHosts>(doc);
  ASSERT_TRUE(old) << old.error().message();
  EXPECT_EQ(old->Generation, fx.release.Generation);
  // Without file hosts the document has no such member at all.
  EXPECT_EQ(ReleaseFixture().payload().find("fileHosts"), std::string::npos);
}

TEST(Verify, ManifestSizeLimit) {
  ReleaseFixture fx;
  std::string env = fx.envelope();
  std::string exact = env + std::string((1 << 20) - env.size(), ' ');
  ASSERT_EQ(exact.size(), 1u << 20);
  EXPECT_EQ(outcome(verifyingSource().verify(exact)), "");
  EXPECT_EQ(outcome(verifyingSource().verify(exact + " ")), "oversized manifest");
  // Refused before any decoding.
  EXPECT_EQ(outcome(verifyingSource().verify(std::string((1 << 20) + 1, '{'))),
            "oversized manifest");
}

TEST(AssetURL, ResolvesBesideTheManifest) {
  const std::string sha = sha256Hex("x");
  struct Case {
    const char* name;
    std::string manifest;
    bool insecure;
    std::string url;
    std::string want;  // "!" + error text for a failure
  };
  const Case cases[] = {
      {"plain", "https://releases.example.test/launcher/stable.json", false,
       "files/" + sha + "/tarromerund.pck",
       "https://releases.example.test/launcher/files/" + sha + "/tarromerund.pck"},
      {"escapes spaces and non-ASCII letters", "https://h.test/launcher/stable.json", false,
       "files/" + sha + "/Žofia data/a+b.pck",
       "https://h.test/launcher/files/" + sha + "/%C5%BDofia%20data/a+b.pck"},
      {"manifest query dropped, port and user kept",
       "https://u@h.test:8443/a/b/stable.json?channel=beta", false, "files/" + sha + "/x",
       "https://u@h.test:8443/a/b/files/" + sha + "/x"},
      {"scheme in capitals", "HTTPS://h.test/stable.json", false, "files/" + sha + "/x",
       "https://h.test/files/" + sha + "/x"},
      {"manifest at the host root", "https://h.test", false, "files/" + sha + "/x",
       "https://h.test/files/" + sha + "/x"},
      {"http allowed when insecure", "http://127.0.0.1:8080/launcher/stable.json", true,
       "files/" + sha + "/x", "http://127.0.0.1:8080/launcher/files/" + sha + "/x"},
      {"http refused", "http://127.0.0.1/launcher/stable.json", false, "files/" + sha + "/x",
       "!HTTPS required"},
      {"other schemes refused even when insecure", "ftp://h.test/stable.json", true,
       "files/" + sha + "/x", "!HTTPS required"},
      {"relative manifest URL", "launcher/stable.json", true, "files/" + sha + "/x",
       "!HTTPS required"},
      {"asset rule before scheme rule", "http://h.test/stable.json", false, "/files/" + sha + "/x",
       "!invalid asset URL"},
      {"backslash", "https://h.test/s.json", false, "files/" + sha + "\\x", "!invalid asset URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseSource source = verifyingSource(c.manifest, c.insecure);
    Asset a;
    a.SHA256 = sha;
    a.URL = c.url;
    auto got = source.assetURL(a);
    EXPECT_EQ(got ? *got : "!" + got.error().message(), c.want);
  }
}

TEST(AssetURL, ParseErrorsComeBackUnchanged) {
  const std::string sha = sha256Hex("x");
  Asset a;
  a.SHA256 = sha;
  a.URL = "files/" + sha + "/x";
  auto bad = verifyingSource("https://bad host/stable.json").assetURL(a);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "parse URL \"https://bad host/stable.json\": malformed host");
}

// The tree a static server roots at: every asset where its resolved URL points.
TEST(ReleaseFixture, TreeServesEveryAssetWhereItsURLPoints) {
  test::TempDir dir;
  ReleaseFixture fx({{"TarroMerund.exe", "exe"},
                     {"tarromerund.pck", "pck"},
                     {"data/Žofia level 1.dat", "level"}});
  fx.writeTree(dir.path());
  const std::string server = "http://127.0.0.1:1/";
  ReleaseSource source = verifyingSource(server + "launcher/stable.json", true);
  ASSERT_TRUE(source.verify(test::readFile(dir.path() / "launcher" / "stable.json")));

  auto unescape = [](std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '%' && i + 2 < s.size()) {
        out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        out += s[i];
      }
    }
    return out;
  };
  std::vector<Asset> assets = fx.release.Game.Files;
  assets.push_back(fx.release.Launcher);
  for (const Asset& a : assets) {
    SCOPED_TRACE(a.Path);
    auto url = source.assetURL(a);
    ASSERT_TRUE(url);
    ASSERT_TRUE(url->starts_with(server));
    std::string served =
        test::readFile(dir.path() / test::u8path(unescape(url->substr(server.size()))));
    EXPECT_EQ(sha256Hex(served), a.SHA256);
    EXPECT_EQ(static_cast<int64_t>(served.size()), a.Size);
  }
}

}  // namespace
}  // namespace tarro
