// settings.json: read member by member, so one that does not read costs
// only itself; and the channel a player's switch moves to.
#include "ui/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/build_settings.h"
#include "platform/fs.h"
#include "support/temp_dir.h"
#include "update/transfer/atomic_file.h"

namespace tarro {
namespace {

TEST(PlayerSettings, EachMemberThatDoesNotReadKeepsItsDefault) {
  struct Case {
    std::string file;  // "" for none
    int64_t limit;
    bool paused;
    std::string channel;
  };
  const std::vector<Case> cases = {
      {"", 0, false, ""},
      {R"({"downloadLimit": 500000, "paused": true, "channel": "beta"})", 500000, true, "beta"},
      {R"({"downloadLimit": "fast", "paused": true, "channel": "beta"})", 0, true, "beta"},
      {R"({"downloadLimit": 100, "paused": 1, "channel": 7})", 100, false, ""},
      {R"({"DownloadLimit": -5, "CHANNEL": "beta", "other": [1]})", 0, false, "beta"},
      {"not json", 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test::TempDir tmp;
    const std::string root = tmp.str("root");
    if (!c.file.empty()) {
      ASSERT_FALSE(atomicBytes(joinPath(root, std::string(settingsFileName)), c.file));
    }
    const PlayerSettings s = readSettings(root);
    EXPECT_EQ(s.DownloadLimit, c.limit);
    EXPECT_EQ(s.Paused, c.paused);
    EXPECT_EQ(s.Channel, c.channel);
  }
}

TEST(PlayerSettings, WrittenAndReadBack) {
  test::TempDir tmp;
  const std::string root = tmp.str("root");
  ASSERT_FALSE(writeSettings(root, {250000, true, "beta"}));
  EXPECT_EQ(readFile(joinPath(root, std::string(settingsFileName))).value_or(""),
            "{\n  \"downloadLimit\": 250000,\n  \"paused\": true,\n  \"channel\": \"beta\"\n}\n");
  const PlayerSettings s = readSettings(root);
  EXPECT_EQ(s.Channel, "beta");
}

TEST(BuildChannels, ASwitchGoesRoundTheBuildsChannels) {
  BuildSettings b;
  b.otherChannels = {{"beta", "https://a.example/beta.json"}, {"qa", "https://a.example/qa.json"}};
  EXPECT_EQ(b.ownChannel(), "stable");
  EXPECT_EQ(b.channelAfter("stable"), "beta");
  EXPECT_EQ(b.channelAfter("beta"), "qa");
  EXPECT_EQ(b.channelAfter("qa"), "stable");
  EXPECT_EQ(b.channelAfter("nightly"), "beta");  // an unknown one counts as the build's own
  EXPECT_TRUE(b.knowsChannel("qa"));
  EXPECT_FALSE(b.knowsChannel("nightly"));
  EXPECT_EQ(b.otherChannel("stable"), nullptr);
  BuildSettings alone;
  alone.channel = "beta";
  EXPECT_EQ(alone.channelAfter("beta"), "beta");
  EXPECT_TRUE(alone.knowsChannel("beta"));
  EXPECT_FALSE(alone.knowsChannel("stable"));
}

}  // namespace
}  // namespace tarro
