// The channels a build names: the one a player's switch moves to, and
// which ones the build knows.
#include <gtest/gtest.h>

#include "base/build_settings.h"

namespace tarro {
namespace {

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
