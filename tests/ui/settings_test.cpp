// settings.json: what a player's file may hold and what the launcher makes of it.
#include "ui/settings.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "support/temp_dir.h"

namespace tarro {
namespace {

// A row's expected value lists limit, pause and channel in that order, and {} stands for the
// defaults of 0, false and no channel. Damage to one member must not cost the player the others,
// but text that is not a JSON object leaves nothing to keep. In the negative limit row both
// members fall back: -5 becomes 0, and the number 1 is not taken as true.
TEST(SettingsTest, EachMemberFallsBackOnItsOwn) {
  struct Case {
    const char* name;
    std::string bytes;
    Settings want;
  } cases[] = {
      {"all three",
       R"({"downloadLimit": 2000000, "paused": true, "channel": "beta"})",
       {2000000, true, "beta"}},
      {"none", "{}", {}},
      {"not JSON", "{\"paused\": tru", {}},
      {"not an object", "[1, 2]", {}},
      {"a wrong type costs that member only",
       R"({"downloadLimit": "fast", "paused": true})",
       {0, true, ""}},
      {"a fraction is no byte count",
       R"({"downloadLimit": 1.5, "channel": "beta"})",
       {0, false, "beta"}},
      {"a negative limit is none", R"({"downloadLimit": -5, "paused": 1})", {0, false, ""}},
      {"null leaves the default", R"({"downloadLimit": null, "paused": null})", {}},
      {"names without regard to case, the later one wins",
       R"({"DownloadLimit": 1000000, "downloadlimit": 5000000})",
       {5000000, false, ""}},
      {"unknown members are skipped", R"({"volume": 3, "paused": true})", {0, true, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseSettings(c.bytes), c.want);
  }
}

TEST(SettingsTest, ChangesKeepTheOtherMembersAndAMissingFileIsTheDefaults) {
  test::TempDir tmp;
  const std::string root = tmp.str("Launcher root ü");
  EXPECT_EQ(readSettings(root), Settings{});
  EXPECT_EQ(readSettings(""), Settings{});
  // Both calls return an error that tests true on failure. The change passes only Paused, so
  // 5000000 and "beta" survive only if changeSettings starts from what is on disk.
  ASSERT_FALSE(writeSettings(root, {5000000, false, "beta"}));
  ASSERT_FALSE(changeSettings(root, [](Settings& s) { s.Paused = true; }));
  EXPECT_EQ(readSettings(root), (Settings{5000000, true, "beta"}));
  auto bytes = readFile(joinPath(root, settingsFileName));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(parseSettings(*bytes), (Settings{5000000, true, "beta"}));
  // Member names are read without regard to case, so parsing alone would not notice a changed
  // spelling in the file.
  EXPECT_NE(bytes->find("\"downloadLimit\": 5000000"), std::string::npos) << *bytes;
}

}  // namespace
}  // namespace tarro
