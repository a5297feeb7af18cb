// Release channels: a launcher takes only the manifests of the channel in
// use, so a copy of another channel's manifest, signed with the same key,
// never wins on its generation; a player's move to another channel and back
// installs each channel's build, with rollbacks refused within each one.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "support/release_fixture.h"
#include "support/release_server.h"
#include "support/temp_dir.h"
#include "update/install/store.h"
#include "update/updater.h"

namespace tarro {
namespace {

namespace fs = std::filesystem;
using test::ReleaseFixture;
using test::ReleaseServer;

constexpr const char* kManifestPath = "/launcher/stable.json";

// A channel's site: a folder served by its own release server.
struct Site {
  explicit Site(fs::path folder) : root(std::move(folder)), server(root) {}
  std::string manifestURL() const { return server.url(kManifestPath); }
  void publish(const std::string& version, int64_t generation, const std::string& channel) {
    ReleaseFixture f({{"TarroMerund.exe", "exe " + version}, {"tarromerund.pck", "pck " + version}},
                     "launcher " + version, generation, version);
    f.release.Channel = channel;
    f.writeTree(root);
  }
  fs::path root;
  ReleaseServer server;
};

class Channels : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp.path() / "stable");
    fs::create_directories(tmp.path() / "beta");
    stable = std::make_unique<Site>(tmp.path() / "stable");
    beta = std::make_unique<Site>(tmp.path() / "beta");
    settings = test::testBuildSettings(stable->manifestURL());
    settings.otherChannels = {{"beta", beta->manifestURL()}};
  }

  Updater on(const std::string& channel) {
    auto made = newUpdater(root, settings, nullptr, channel);
    if (!made) {
      ADD_FAILURE() << made.error().message();
      return {};
    }
    made->Probe = nullptr;  // the fixture's executables are text
    return *made;
  }

  // The fetched release installed; its game version, or the error's text.
  std::string update(const Updater& u) {
    auto manifest = u.fetchManifest(Context());
    if (!manifest) return manifest.error().message();
    auto entry = u.install(Context(), manifest->bytes, manifest->release);
    if (!entry) return entry.error().message();
    return u.installedVersion();
  }

  test::TempDir tmp;
  std::string root = tmp.str("Launcher root");
  std::unique_ptr<Site> stable, beta;
  BuildSettings settings;
};

TEST_F(Channels, AManifestOfAnotherChannelIsRefusedWhereverItIsServed) {
  struct Case {
    std::string name;
    std::string inUse;    // the player's choice ("" the build's own)
    std::string channel;  // the manifest's member ("" none)
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"beta manifest at the stable URL", "", "beta", "release channel mismatch"},
      {"stable named outright", "", "stable", "1.0.0"},
      {"no member on the stable channel", "", "", "1.0.0"},
      {"no member on the beta channel", "beta", "", "release channel mismatch"},
      {"stable manifest at the beta URL", "beta", "stable", "release channel mismatch"},
      {"a channel the build does not name is its own", "nightly", "", "1.0.0"},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root = tmp.str("row " + std::to_string(++row));
    Site& site = c.inUse == "beta" ? *beta : *stable;
    site.publish("1.0.0", 9, c.channel);
    Updater u = on(c.inUse);
    EXPECT_EQ(update(u), c.outcome);
    // A refused manifest's generation is not recorded anywhere.
    if (c.outcome != "1.0.0") {
      const InstallState s = u.state();
      EXPECT_EQ(s.Generation, 0);
      EXPECT_TRUE(s.Generations.empty());
    }
  }
}

TEST_F(Channels, ACopyOfAnotherChannelNeverWinsOnGeneration) {
  // The build names a second copy of the stable manifest; a mix-up put the
  // beta manifest there, signed with the same key and far ahead.
  fs::create_directories(tmp.path() / "mirror");
  Site mirror(tmp.path() / "mirror");
  stable->publish("1.0.0", 3, "");
  mirror.publish("2.0.0-beta", 40, "beta");
  settings.moreReleaseURLs = {mirror.manifestURL()};
  Updater u = on("");
  EXPECT_EQ(update(u), "1.0.0");
  EXPECT_EQ(u.state().Generation, 3);
}

TEST_F(Channels, APlayerMovesToBetaAndBackWithRollbacksRefusedInEach) {
  stable->publish("1.0.0", 10, "");
  beta->publish("2.0.0-beta", 50, "beta");
  EXPECT_EQ(update(on("")), "1.0.0");

  // Into beta: a channel of its own generations, so 50 is taken beside 10.
  EXPECT_EQ(update(on("beta")), "2.0.0-beta");
  beta->publish("1.9.0-beta", 49, "beta");
  EXPECT_EQ(update(on("beta")), "release downgrade rejected");

  // Back to stable: its build installs though its generation is lower.
  EXPECT_EQ(update(on("")), "1.0.0");
  stable->publish("0.9.0", 9, "");
  EXPECT_EQ(update(on("")), "release downgrade rejected");

  // "generation" stays the stable channel's, as launchers without channels
  // read and write it.
  auto text = readFile(InstallLayout(root).stateFile());
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\"generation\": 10,"), std::string::npos) << *text;
  EXPECT_NE(text->find("\"generations\": {\n    \"beta\": 50\n  }"), std::string::npos) << *text;
}

}  // namespace
}  // namespace tarro
