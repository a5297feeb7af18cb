// The update engine end to end: a real Updater with the platform's HTTP
// client and the game probe, against the local release server and its
// scripted misbehaviour. Every failure must leave the installed build, its
// folder and state.json as they were, with no temporary file behind and
// nothing written outside the install root.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "support/release_fixture.h"
#include "support/release_server.h"
#include "support/substitute_game.h"
#include "support/temp_dir.h"
#include "support/update_site.h"
#include "update/install/store.h"
#include "update/updater.h"

namespace tarro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::GameBehaviour;
using test::ReleaseFile;
using test::ReleaseFixture;
using test::ReleaseServer;
using test::ServerRule;

using test::kManifestPath;

std::string behaviour(const GameBehaviour& b) { return json::encodeIndented(b); }

// A build whose entry is the substitute game, so the real probe runs it.
// The behaviour file ships with the build and decides the probe's answer.
std::vector<ReleaseFile> gameBuild(const std::string& pck, const GameBehaviour& answer = {},
                                   const std::string& level = "level data v1") {
  // Read once and shared by the builds, so the executable has the same bytes in v1 and v2. An
  // update between them can therefore reuse the installed copy, which the download counts below
  // rely on.
  static const std::string exe = test::readFile(test::u8path(test::substituteGameBinary()));
  // The order matters: the tests pick files by position, with index 2 as the pack and index 3 as
  // the level file. A new file belongs at the end.
  return {{"TarroMerund.exe", exe},
          {test::gameBehaviourFile, behaviour(answer)},
          {"tarromerund.pck", pck},
          {"data/level 1.bin", level}};
}

// Paths below `dir`, relative to it, leaving out the subtree `skip`.
std::set<std::string> listTree(const fs::path& dir, const fs::path& skip = {}) {
  // The iterator is used without an error code, so a folder that cannot be listed throws and fails
  // the test instead of giving a short list that might compare equal.
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    // `skip` is compared as a path, not looked up on disk, so it must be spelled as the walk from
    // `dir` spells it. Turning off the pending recursion keeps the walk out of the subtree, and
    // `continue` leaves out the folder's own name as well.
    if (!skip.empty() && it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    out.insert(test::u8string(fs::relative(it->path(), dir)));
  }
  return out;
}

class EngineE2E : public test::UpdateSiteTest {
 protected:
  void SetUp() override {
    // An ASSERT inside a helper returns from that helper alone; the wrapper makes SetUp stop too.
    ASSERT_NO_FATAL_FAILURE(startUpdater(tmp.str("Launcher root")));
    // Checked before the replacement below, which would otherwise hide an updater that came
    // without a probe.
    ASSERT_TRUE(u.Probe);
    u.Probe = test::probeSubstituteGame;
  }

  static std::string serverPath(const Asset& a) { return "/launcher/" + a.URL; }

  // `from` is a position in the server's log, taken as its size before the step under test. What
  // is left is anything but the manifest path, in order of arrival, so an unexpected path shows up
  // here too.
  std::vector<std::string> assetRequests(size_t from = 0) const {
    std::vector<std::string> out;
    auto log = server->requests();
    for (size_t i = from; i < log.size(); ++i) {
      if (log[i].Path != kManifestPath) out.push_back(log[i].Path);
    }
    return out;
  }

  // The fallback text lets a state file that vanishes during a run compare unequal to its earlier
  // content, without a separate check.
  std::string stateFile() const {
    return readFile(joinPath(root, "state.json")).value_or("<unreadable>");
  }

  std::vector<std::string> leftovers() const { return test::installLeftovers(root); }

  // Everything in the test folder apart from the install root.
  std::set<std::string> outsideRoot() const { return listTree(tmp.path(), test::u8path(root)); }
};

TEST_F(EngineE2E, UpdateDownloadsOnlyTheChangedFileAndAcceptsGzip) {
  ReleaseFixture v1(gameBuild("pck v1"), "launcher", 1, "1.0");
  publish(v1);
  auto first = update();
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_EQ(assetRequests().size(), v1.release.Game.Files.size());

  ReleaseFixture v2(gameBuild("pck v2, gzip-encoded on the wire"), "launcher", 2, "2.0");
  publish(v2);
  const Asset& pck = v2.release.Game.Files[2];
  server->rule(serverPath(pck), {.Gzip = true});
  const size_t before = server->requests().size();
  auto entry = update();
  ASSERT_TRUE(entry.has_value()) << entry.error().message();

  EXPECT_EQ(assetRequests(before), std::vector<std::string>{serverPath(pck)});
  auto log = server->requests(serverPath(pck));
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().Headers["accept-encoding"].find("gzip"), std::string::npos);

  const std::string id2 = gameID(v2.release), id1 = gameID(v1.release);
  EXPECT_EQ(*entry, joinPath(u.Layout.versionDir(id2), "TarroMerund.exe"));
  EXPECT_EQ(test::readFile(test::u8path(u.Layout.versionDir(id2)) / "tarromerund.pck"),
            "pck v2, gzip-encoded on the wire");
  InstallState s = u.state();
  EXPECT_EQ(s.Active, id2);
  EXPECT_EQ(s.Previous, id1);
  EXPECT_EQ(s.Generation, 2);
  auto now = u.current();
  ASSERT_TRUE(now.has_value()) << now.error().message();
  EXPECT_EQ(*now, *entry);
  EXPECT_TRUE(leftovers().empty());
}

// What one row changes before the update runs.
struct Scenario {
  ReleaseFixture next;                       // published unless `envelope` is set
  std::optional<std::string> envelope;       // published instead of next.envelope()
  std::map<std::string, ServerRule> rules;   // by server path
  std::vector<std::string> mustNotRequest;   // server paths
  bool noAssetRequests = false;              // refused before any download
  Context::Clock::duration deadline = 120s;  // of the caller's context
  // The update's own time limit, when it must be the one that ends it.
  Context::Clock::duration ownLimit{};
};

// Each row arranges one fault, runs an update against it and then checks the same things: the
// exact error, what was requested, and that v1 is still the active build. All rows share one
// install root, so a row starts from whatever the row before it left there.
TEST_F(EngineE2E, FailuresLeaveTheInstalledBuildAlone) {
  const GameBehaviour ok;
  // Generation 5 leaves room below it: the downgrade row offers 4 and is refused, while the other
  // rows offer 5 again, which is accepted.
  ReleaseFixture v1(gameBuild("pck v1"), "launcher", 5, "1.0");
  publish(v1);
  auto installed = update();
  ASSERT_TRUE(installed.has_value()) << installed.error().message();
  const std::string id1 = gameID(v1.release);

  // The next release changes only the pack, to a pack of the same size as
  // the level file so one can be swapped for the other. Same generation, so
  // a verified manifest writes nothing.
  const std::string pck2 = "pack version 2";
  const std::string level2 = "level 0002 v2x";
  // Both are 14 bytes. With unequal sizes the "body of another asset" row would fail on its length
  // and never reach the checksum it is meant to test.
  ASSERT_EQ(pck2.size(), level2.size());
  // The level file differs from v1's as well, so an update that gets as far as downloading needs
  // both files; the executable and the behaviour file are unchanged.
  ReleaseFixture v2base(gameBuild(pck2, ok, level2), "launcher", 5, "2.0");
  const Asset pck = v2base.release.Game.Files[2];
  const std::string pckPath = serverPath(pck);
  const std::string manifest = kManifestPath;
  const std::string elsewhere = "/elsewhere/stable.json";

  using Arrange = std::function<void(Scenario&)>;
  struct Row {
    std::string name;
    Arrange arrange;
    std::string error;
    ErrorKind kind = ErrorKind::none;
  };
  const std::string moved = "/moved/tarromerund.pck";
  auto onHost = [&](const std::string& host, const std::string& path) {
    std::string url = server->url(path);
    return url.replace(url.find("127.0.0.1"), 9, host);
  };
  // The expected message tells which stage refused the update, so a fault caught earlier or later
  // than intended fails its row even though the update was stopped.
  const Row rows[] = {
      {"manifest HTTP 404",
       [&](Scenario& s) {
         s.rules[manifest] = {.Status = 404};
         s.noAssetRequests = true;
       },
       "manifest HTTP 404"},
      {"manifest redirect is not followed",
       [&](Scenario& s) {
         s.rules[manifest] = {.Status = 301, .Location = server->url(elsewhere)};
         s.mustNotRequest = {elsewhere};
         s.noAssetRequests = true;
       },
       "manifest HTTP 301"},
      {"manifest that never ends",
       [&](Scenario& s) {
         // The size limit has to end this one; running into the deadline would give a different
         // message.
         s.rules[manifest] = {.Endless = true};
         s.noAssetRequests = true;
       },
       "oversized manifest"},
      {"manifest that stalls after its headers",
       [&](Scenario& s) {
         s.rules[manifest] = {.StallAt = 10};
         // The caller allows 120 s, so an end after at least 20 s but before 120 s shows that the
         // manifest fetch has a time limit of its own.
         s.ownLimit = 20s;
         s.noAssetRequests = true;
       },
       "context deadline exceeded", ErrorKind::deadline},
      {"lower generation",
       [&](Scenario& s) {
         s.next.release.Generation = 4;
         s.noAssetRequests = true;
       },
       "release downgrade rejected"},
      {"traversal path",
       [&](Scenario& s) {
         // Just the path is edited, after the fixture was built; the URL, size and digest still
         // fit the file, so the path alone is the reason for refusal.
         s.next.release.Game.Files[3].Path = "../../escaped.bin";
         s.noAssetRequests = true;
       },
       "invalid asset"},
      {"absolute path",
       [&](Scenario& s) {
         s.next.release.Game.Files[3].Path = "/tmp/escaped.bin";
         s.noAssetRequests = true;
       },
       "invalid asset"},
      {"device name",
       [&](Scenario& s) {
         // Windows reserves CON as a device name even with an extension. The row expects the
         // refusal on whichever platform the test runs.
         s.next.release.Game.Files[3].Path = "data/CON.bin";
         s.noAssetRequests = true;
       },
       "invalid asset"},
      {"release.json as a game file",
       [&](Scenario& s) {
         // The capital R checks that the reserved name is matched without regard to case, since on
         // a case-insensitive file system both spellings are one file.
         s.next.release.Game.Files[3].Path = "Release.json";
         s.noAssetRequests = true;
       },
       "duplicate or reserved asset"},
      {"foreign host URL",
       [&](Scenario& s) {
         s.next.release.Game.Files[2].URL = onHost("127.0.0.2", pckPath);
         s.noAssetRequests = true;
       },
       "invalid asset URL"},
      {"absolute path URL",
       [&](Scenario& s) {
         // This path leads to the right file on the right server; it is refused for its form, as
         // asset URLs must be relative.
         s.next.release.Game.Files[2].URL = pckPath;
         s.noAssetRequests = true;
       },
       "invalid asset URL"},
      {"URL outside its digest folder",
       [&](Scenario& s) {
         // It starts with the correct digest folder, but the two ".." steps cancel "files" and the
         // digest, leaving "stable.json". Comparing the prefix alone would let it through.
         s.next.release.Game.Files[2].URL = "files/" + pck.SHA256 + "/../../stable.json";
         s.noAssetRequests = true;
       },
       "invalid asset URL"},
      {"declared length one byte long",
       [&](Scenario& s) { s.rules[pckPath] = {.DeclaredLength = pck.Size + 1}; },
       "download response mismatch"},
      {"declared length one byte short",
       [&](Scenario& s) { s.rules[pckPath] = {.DeclaredLength = pck.Size - 1}; },
       "download response mismatch"},
      {"download redirected to another host",
       [&](Scenario& s) {
         // "localhost" with the same port leads back to this server, so a redirect that was
         // followed would show in its log.
         s.rules[pckPath] = {.Status = 302, .Location = onHost("localhost", moved)};
         s.mustNotRequest = {moved};
       },
       "download response mismatch"},
      {"download that never ends", [&](Scenario& s) { s.rules[pckPath] = {.Endless = true}; },
       "oversized download"},
      {"one byte more without a length",
       [&](Scenario& s) { s.rules[pckPath] = {.NoLength = true, .Append = 1}; },
       "oversized download"},
      {"one byte changed", [&](Scenario& s) { s.rules[pckPath] = {.Corrupt = 3}; },
       "download checksum mismatch"},
      {"one byte short without a length",
       [&](Scenario& s) { s.rules[pckPath] = {.NoLength = true, .Truncate = 1}; },
       "download checksum mismatch"},
      {"body of another asset", [&](Scenario& s) { s.rules[pckPath] = {.Body = level2}; },
       "download checksum mismatch"},
      {"download that stalls after its headers",
       [&](Scenario& s) {
         // Here the caller's deadline ends the run, so staging files may remain. The probe row
         // comes next, gets as far as installing and must end without leftovers, which also shows
         // that these are cleared.
         s.rules[pckPath] = {.StallAt = 3};
         s.deadline = 1s;
       },
       "context deadline exceeded", ErrorKind::deadline},
      {"probe answers wrong",
       [&](Scenario& s) {
         GameBehaviour broken;
         // The first line alone looks like success; the error line after it must still fail the
         // probe.
         broken.probeStdout = "WINDOWS_ENCRYPTED_RUNTIME_OK\nERROR: key store\n";
         // The behaviour file is part of the build, so a new answer needs a new fixture with
         // matching sizes and digests. No server rule is set: the downloads succeed and the probe
         // is what fails.
         s.next = ReleaseFixture(gameBuild(pck2, broken, level2), "launcher", 5, "2.0");
       },
       "game runtime validation failed"},
  };

  // Taken once before the loop, so each row is held to the state right after v1 was installed, not
  // to what an earlier row left.
  const std::string stateBefore = stateFile();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh copy of the base release, together with the cleared rules, keeps one row's fault out
    // of the next.
    Scenario s{v2base};
    server->clearRules();
    row.arrange(s);
    publish(s.next, s.envelope);
    for (const auto& [path, rule] : s.rules) server->rule(path, rule);
    // Taken after publishing, so that whatever publishing itself changes is not blamed on the
    // update.
    const auto outside = outsideRoot();
    const size_t before = server->requests().size();

    const auto started = Context::Clock::now();
    auto result = update(Context().withTimeout(s.deadline));
    const auto took = Context::Clock::now() - started;
    // Ends the whole test, because after an update that succeeded the later rows would no longer
    // start from v1.
    ASSERT_FALSE(result.has_value()) << "the update succeeded";
    if (s.ownLimit != Context::Clock::duration{}) {
      EXPECT_GE(took, s.ownLimit);
      EXPECT_LT(took, s.deadline) << "ended by the caller's deadline, not its own";
    }
    EXPECT_EQ(result.error().message(), row.error);
    if (row.kind != ErrorKind::none) {
      EXPECT_TRUE(result.error().is(row.kind));
    }

    auto asked = assetRequests(before);
    if (s.noAssetRequests) {
      EXPECT_EQ(asked, std::vector<std::string>{});
    }
    for (const std::string& p : s.mustNotRequest) {
      EXPECT_TRUE(server->requests(p).empty()) << p << " was requested";
    }
    EXPECT_EQ(stateFile(), stateBefore);
    auto now = u.current();
    ASSERT_TRUE(now.has_value()) << now.error().message();
    EXPECT_EQ(*now, *installed);
    EXPECT_EQ(u.state().Active, id1);
    // A run its caller ended stops its clean-up too: its staging folder is
    // left for the next install, which removes it first of all.
    for (const std::string& name : leftovers()) {
      EXPECT_TRUE(row.kind == ErrorKind::deadline &&
                  (name.starts_with(".install-") || name.ends_with(".part")))
          << name;
    }
    EXPECT_EQ(outsideRoot(), outside);
    std::set<std::string> versions;
    for (auto& e : fs::directory_iterator(test::u8path(joinPath(root, "versions")))) {
      versions.insert(test::u8string(e.path().filename()));
    }
    // The probe row downloads a complete build, and even that must not appear among the versions
    // once it has been rejected.
    EXPECT_EQ(versions, std::set<std::string>{id1});
  }
}

}  // namespace
}  // namespace tarro
