// A release served from several hosts: the build names two copies of the
// manifest, the release may name a further file host, and a host that fails
// in any way (an error answer, a damaged copy, a cut, a stall, an older
// manifest) costs the player nothing while another host still works. Every
// byte is still proven by the signed digests; a host is only used. The
// release server plays the faults; nginx plays healthy and stopped hosts
// in real_servers_test.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "support/noise.h"
#include "support/release_fixture.h"
#include "support/release_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/update_site.h"
#include "update/install/store.h"
#include "update/release/crypto.h"
#include "update/transfer/chunk_index.h"
#include "update/transfer/delta.h"
#include "update/updater.h"

namespace tarro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::kManifestPath;
using test::ReleaseFixture;
using test::ReleaseServer;
using test::ServerRule;

constexpr auto kStallWindow = 400ms;
constexpr int64_t kFloor = 16 * 1024;
// The largest chunk the release builder cuts: the most a host switch may
// fetch again of a file with a chunk index.
constexpr int64_t kMaxChunk = 128 * 1024;

const std::string& pack(int version) {
  static const std::string v1 = test::noise(1 << 20, 11), v2 = test::noise(1 << 20, 12);
  return version == 1 ? v1 : v2;
}

// One host: a folder served by its own release server.
struct Host {
  fs::path site;
  std::unique_ptr<ReleaseServer> server;

  std::string manifestURL() const { return server->url(kManifestPath); }
  // As a release names it among its file hosts.
  std::string base() const { return server->url("/launcher/"); }
  std::string name() const { return "http://127.0.0.1:" + std::to_string(server->port()); }
  int64_t bytesSent(const std::string& path) const {
    int64_t sum = 0;
    for (const auto& r : server->requests(path)) sum += r.FileBytes;
    return sum;
  }
};

class SeveralHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a", "b", "c"}) {
      fs::path site = tmp.path() / name;
      fs::create_directories(site);
      hosts.push_back({site, std::make_unique<ReleaseServer>(site)});
    }
  }

  // A launcher whose build names the manifest on hosts a and b, in that order.
  Updater updater(const std::string& root) {
    BuildSettings settings = test::testBuildSettings(hosts[0].manifestURL());
    settings.moreReleaseURLs = {hosts[1].manifestURL()};
    auto made = newUpdater(root, settings, newHttpClient({kStallWindow, kFloor}));
    EXPECT_TRUE(made.has_value()) << made.error().message();
    Updater u = made.value_or(Updater{});
    u.Probe = nullptr;
    u.Log = [this](const Error& e) {
      std::lock_guard lock(logMutex);
      logged += e.message() + "\n";
    };
    return u;
  }

  // Game files around a pack with its chunk index.
  static ReleaseFixture release(const std::string& packBytes, int64_t generation) {
    const std::string v = std::to_string(generation);
    ReleaseFixture f({{"TarroMerund.exe", "game " + v},
                      {"tarromerund.pck", packBytes},
                      {"data/level.bin", "level " + v}},
                     "launcher", generation, v + ".0");
    const std::string index = indexOf(packBytes);
    f.release.Game.Files[1].ChunkIndex =
        ChunkIndexRef{sha256Hex(index), static_cast<int64_t>(index.size())};
    return f;
  }
  static ReleaseFixture release(int version) { return release(pack(version), version); }

  static std::string indexOf(const std::string& bytes) {
    return encodeChunkIndex(test::chunkIndexOf(bytes));
  }

  // The release tree on the host, the pack's chunk index beside the pack.
  static void publish(const Host& host, const ReleaseFixture& f) {
    fs::remove_all(host.site / "launcher");
    f.writeTree(host.site);
    const Asset& pck = f.release.Game.Files[1];
    test::writeFile(host.site / "launcher" / test::u8path(chunkIndexURL(pck)),
                    indexOf(f.content.at(pck.SHA256)));
  }

  static std::string path(const Asset& a) { return "/launcher/" + a.URL; }

  // One update: the manifest fetched, then installed.
  static Result<std::string> update(const Updater& u) {
    auto m = u.fetchManifest(Context());
    if (!m) return fail(m.error());
    return u.install(Context(), m->bytes, m->release);
  }

  std::string installedPack(const Updater& u) const {
    return test::readFile(test::u8path(u.Layout.versionDir(u.state().Active)) / "tarromerund.pck");
  }

  std::string log() {
    std::lock_guard lock(logMutex);
    return logged;
  }

  void clearLog() {
    std::lock_guard lock(logMutex);
    logged.clear();
  }

  test::TempDir tmp;
  std::vector<Host> hosts;
  std::mutex logMutex;
  std::string logged;
};

TEST_F(SeveralHosts, AFailingFileHostIsSetAsideAndTheOtherCopyInstalls) {
  struct Row {
    const char* name;
    ServerRule rule;  // host a's answer for the pack
    const char* how;  // in the log line that sets host a aside
    // Host b need not send what host a delivered before it failed, beyond
    // the chunk in flight.
    int64_t keptFromA = 0;
  };
  const std::vector<Row> rows{
      {"answers 404", {.Status = 404}, "download response mismatch"},
      {"answers 503", {.Status = 503}, "download response mismatch"},
      {"serves a damaged copy", {.Corrupt = 700000}, "download checksum mismatch"},
      {"breaks off in the middle", {.DropAt = 600000}, "", 600000},
      {"stalls in the middle", {.StallAt = 600000}, "", 600000},
      // Judged where the answer is read, whatever the error's words.
      {"sends a damaged gzip body", {.Gzip = true, .Corrupt = 1000}, "invalid gzip body"},
      {"sends brotli nobody asked for", {.ContentEncoding = "br"}, "unsupported content encoding"},
      {"sends zstd nobody asked for", {.ContentEncoding = "zstd"}, "unsupported content encoding"},
  };
  ReleaseFixture f = release(1);
  publish(hosts[0], f);
  publish(hosts[1], f);
  const Asset& pck = f.release.Game.Files[1];
  const Asset& level = f.release.Game.Files[2];
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (Host& h : hosts) h.server->clearRules();
    hosts[0].server->rule(path(pck), row.rule);
    clearLog();
    const std::string root = tmp.str(std::string("root ") + row.name);
    const Updater u = updater(root);
    const size_t aBefore = hosts[0].server->requests().size();
    const int64_t bBefore = hosts[1].bytesSent(path(pck));
    const size_t bLevelBefore = hosts[1].server->requests(path(level)).size();

    auto entry = update(u);
    ASSERT_TRUE(entry.has_value()) << entry.error().message() << "\n" << log();
    EXPECT_EQ(installedPack(u), pack(1));
    const size_t line = log().find("host " + hosts[0].name() + " set aside: " + pck.URL + ": ");
    ASSERT_NE(line, std::string::npos) << log();
    EXPECT_NE(log().find(row.how, line), std::string::npos) << log();
    // Set aside for the rest of the run: the file after the pack came from b.
    std::vector<std::string> asked;
    auto aLog = hosts[0].server->requests();
    for (size_t i = aBefore; i < aLog.size(); ++i) asked.push_back(aLog[i].Path);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), path(level)), 0);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), path(pck)), 1);
    EXPECT_EQ(hosts[1].server->requests(path(level)).size(), bLevelBefore + 1);
    const int64_t fromB = hosts[1].bytesSent(path(pck)) - bBefore;
    EXPECT_LE(fromB, pck.Size - row.keptFromA + (row.keptFromA ? kMaxChunk : 0));
    EXPECT_GT(fromB, 0);
    EXPECT_TRUE(test::installLeftovers(root).empty());
  }
}

// A large file comes from both hosts at once, in ranges that each host
// sends side by side, from the first install on; a host
// that fails hands its ranges to the other from the chunk in flight, and
// nothing else is fetched twice.
TEST_F(SeveralHosts, ALargeFileComesFromBothHostsAtOnce) {
  struct Row {
    const char* name;
    ServerRule rule;  // host a's answer for the pack
    // What host a delivered before it failed, at least: b need not send it.
    int64_t keptFromA = 0;
  };
  const std::vector<Row> rows{
      {"both healthy", {}},
      {"a breaks off in the middle", {.DropAt = 600000}, 600000 - kMaxChunk},
      {"a sends damaged ranges", {.CorruptRange = 300000}, 300000 - kMaxChunk},
  };
  const std::string big = test::noise(10 << 20, 21);
  ReleaseFixture f = release(big, 1);
  publish(hosts[0], f);
  publish(hosts[1], f);
  const Asset& pck = f.release.Game.Files[1];
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (Host& h : hosts) h.server->clearRules();
    hosts[0].server->rule(path(pck), row.rule);
    const int64_t aBefore = hosts[0].bytesSent(path(pck));
    const int64_t bBefore = hosts[1].bytesSent(path(pck));
    const size_t requestsBefore =
        hosts[0].server->requests(path(pck)).size() + hosts[1].server->requests(path(pck)).size();
    const std::string root = tmp.str(std::string("root ") + row.name);
    const Updater u = updater(root);
    auto entry = update(u);
    ASSERT_TRUE(entry.has_value()) << entry.error().message() << "\n" << log();
    EXPECT_EQ(installedPack(u), big);
    const int64_t fromA = hosts[0].bytesSent(path(pck)) - aBefore;
    const int64_t fromB = hosts[1].bytesSent(path(pck)) - bBefore;
    EXPECT_GT(fromA, 0);
    EXPECT_GT(fromB, 0);
    // Ranges, never the whole file, and no byte twice but the chunk in
    // flight when host a failed.
    for (const Host& h : hosts) {
      for (const auto& r : h.server->requests(path(pck))) EXPECT_EQ(r.Status, 206);
    }
    if (!row.keptFromA) {
      EXPECT_EQ(fromA + fromB, pck.Size);
      const size_t requests = hosts[0].server->requests(path(pck)).size() +
                              hosts[1].server->requests(path(pck)).size() - requestsBefore;
      EXPECT_EQ(requests, static_cast<size_t>((pck.Size + kSpreadPiece - 1) / kSpreadPiece));
      EXPECT_GE(fromA, int64_t{kSpreadPiece} / 2);
      EXPECT_GE(fromB, int64_t{kSpreadPiece} / 2);
    } else {
      EXPECT_LE(fromB, pck.Size - row.keptFromA + kMaxChunk);
      EXPECT_NE(log().find("host " + hosts[0].name() + " set aside"), std::string::npos) << log();
    }
    EXPECT_TRUE(test::installLeftovers(root).empty());
  }
}

// The chunk ranges of a patch move to the other host from the chunk in
// flight, and the release's own file host serves when the manifest's hosts
// cannot.
TEST_F(SeveralHosts, PatchRangesAndTheReleasesFileHostsTakeOver) {
  ReleaseFixture v1 = release(1);
  publish(hosts[0], v1);
  publish(hosts[1], v1);
  const std::string root = tmp.str("root");
  const Updater u = updater(root);
  ASSERT_TRUE(update(u).has_value()) << log();

  // The next pack shares most chunks with the first: a patch.
  std::string next = pack(1);
  next.replace(100000, 300000, test::noise(300000, 13));
  ReleaseFixture v2 = release(next, 2);
  v2.release.FileHosts = {hosts[2].base()};
  for (Host& h : hosts) publish(h, v2);
  const Asset& pck = v2.release.Game.Files[1];
  // a cuts the range short, b has not got the file: c, named only by the
  // signed release, brings the rest.
  hosts[0].server->rule(path(pck), {.DropAt = 100000});
  hosts[1].server->rule(path(pck), {.Status = 404});
  std::mutex reportsMutex;
  std::vector<Progress> reports;
  Updater watched = u;
  watched.Reports.Notify = [&](const Progress& p) {
    std::lock_guard lock(reportsMutex);
    reports.push_back(p);
  };
  auto entry = update(watched);
  ASSERT_TRUE(entry.has_value()) << entry.error().message() << "\n" << log();
  EXPECT_EQ(installedPack(u), next);
  // Two hosts fail under the patch, and the bar never steps back.
  int64_t done = 0;
  for (const Progress& p : reports) {
    if (p.Phase != Phase::downloading && p.Phase != Phase::verifying) continue;
    EXPECT_GE(p.Done, done) << phaseName(p.Phase);
    EXPECT_LE(p.Done, p.Total) << phaseName(p.Phase);
    done = p.Done;
  }
  const auto fromC = hosts[2].server->requests(path(pck));
  ASSERT_FALSE(fromC.empty()) << log();
  for (const auto& r : fromC) EXPECT_EQ(r.Status, 206) << "a range, not the whole file";
  EXPECT_LT(hosts[2].bytesSent(path(pck)), 300000 + 2 * kMaxChunk);
  EXPECT_NE(log().find("host " + hosts[0].name() + " set aside"), std::string::npos) << log();
  EXPECT_NE(log().find("host " + hosts[1].name() + " set aside"), std::string::npos) << log();
}

// One server is one host whatever base URLs name it: a bad file sets aside
// every folder on it, while a manifest missing from one of its folders
// leaves its other folders in use.
TEST_F(SeveralHosts, AHostIsItsSchemeNameAndPort) {
  ReleaseFixture f = release(1);
  const Asset& pck = f.release.Game.Files[1];
  auto mirror = [&](const Host& h) {
    fs::remove_all(h.site / "mirror");
    fs::copy(h.site / "launcher", h.site / "mirror", fs::copy_options::recursive);
  };
  {
    SCOPED_TRACE("a bad file on a host sets aside each of its folders");
    const std::string sameHost = "http://127.0.0.1:" + std::to_string(hosts[0].server->port());
    f.release.FileHosts = {sameHost + "/mirror/"};
    for (Host& h : hosts) h.server->clearRules();
    publish(hosts[0], f);
    publish(hosts[1], f);
    mirror(hosts[0]);
    hosts[0].server->rule(path(pck), {.Corrupt = 1000});
    hosts[0].server->rule("/mirror/" + pck.URL, {.Corrupt = 1000});
    const Updater u = updater(tmp.str("root folders"));
    auto entry = update(u);
    ASSERT_TRUE(entry.has_value()) << entry.error().message() << "\n" << log();
    EXPECT_EQ(installedPack(u), pack(1));
    EXPECT_EQ(hosts[0].server->requests(path(pck)).size() +
                  hosts[0].server->requests("/mirror/" + pck.URL).size(),
              1u);
  }
  {
    SCOPED_TRACE("a missing manifest leaves the host's other folders");
    f.release.FileHosts = {hosts[1].server->url("/mirror/")};
    for (Host& h : hosts) h.server->clearRules();
    publish(hosts[0], f);
    publish(hosts[1], f);
    mirror(hosts[1]);
    hosts[1].server->rule(kManifestPath, {.Status = 404});
    hosts[0].server->rule(path(pck), {.Corrupt = 1000});
    const size_t bBefore = hosts[1].server->requests(path(pck)).size();
    const Updater u = updater(tmp.str("root missing manifest"));
    auto entry = update(u);
    ASSERT_TRUE(entry.has_value()) << entry.error().message() << "\n" << log();
    EXPECT_EQ(installedPack(u), pack(1));
    EXPECT_EQ(hosts[1].server->requests("/mirror/" + pck.URL).size(), 1u);
    EXPECT_EQ(hosts[1].server->requests(path(pck)).size(), bBefore) << log();
  }
}

// An installed chunk that no longer checks is fetched alone, in a range;
// a host that answers that range with the whole file is not at fault (the
// bytes are the file's), and its answer is taken as the file, as the
// fetching ahead of a patch takes it.
TEST_F(SeveralHosts, AHostThatIgnoresRangesIsNotAtFault) {
  for (bool ignoresRanges : {false, true}) {
    SCOPED_TRACE(ignoresRanges ? "host a ignores ranges" : "host a answers ranges");
    for (Host& h : hosts) h.server->clearRules();
    ReleaseFixture v1 = release(1);
    publish(hosts[0], v1);
    publish(hosts[1], v1);
    const std::string root = tmp.str(ignoresRanges ? "root ignores" : "root answers");
    const Updater u = updater(root);
    ASSERT_TRUE(update(u).has_value()) << log();
    // The same pack in the next release, but the installed copy has one
    // byte changed since: every chunk is installed, one of them no longer
    // checks.
    const fs::path installed =
        test::u8path(u.Layout.versionDir(u.state().Active)) / "tarromerund.pck";
    std::string damaged = pack(1);
    damaged[300000] ^= 1;
    test::writeFile(installed, damaged);
    ReleaseFixture v2({{"TarroMerund.exe", "game 2"},
                       {"tarromerund.pck", pack(1)},
                       {"data/level.bin", "level 2"}},
                      "launcher", 2, "2.0");
    v2.release.Game.Files[1].ChunkIndex = v1.release.Game.Files[1].ChunkIndex;
    publish(hosts[0], v2);
    publish(hosts[1], v2);
    const Asset& pck = v2.release.Game.Files[1];
    if (ignoresRanges) hosts[0].server->rule(path(pck), {.IgnoreRange = true});
    clearLog();
    const size_t aBefore = hosts[0].server->requests(path(pck)).size();
    const size_t bBefore = hosts[1].server->requests(path(pck)).size();
    auto entry = update(u);
    ASSERT_TRUE(entry.has_value()) << entry.error().message() << "\n" << log();
    EXPECT_EQ(installedPack(u), pack(1));
    EXPECT_EQ(log().find("set aside"), std::string::npos) << log();
    auto asked = hosts[0].server->requests(path(pck));
    ASSERT_EQ(asked.size(), aBefore + 1);
    EXPECT_EQ(asked.back().Status, ignoresRanges ? 200 : 206);
    EXPECT_EQ(hosts[1].server->requests(path(pck)).size(), bBefore);
  }
}

TEST(HostKey, NamesOneServerOnce) {
  const std::vector<std::pair<std::string, std::string>> rows{
      {"https://cdn.example.com/launcher/stable.json", "https://cdn.example.com:443"},
      {"https://CDN.Example.com/other/", "https://cdn.example.com:443"},
      {"https://cdn.example.com:443/x/", "https://cdn.example.com:443"},
      {"https://cdn.example.com:8443/x/", "https://cdn.example.com:8443"},
      {"http://cdn.example.com/x/", "http://cdn.example.com:80"},
      {"http://127.0.0.1:8080/launcher/", "http://127.0.0.1:8080"},
      {"https://[::1]/x/", "https://::1:443"},
  };
  for (const auto& [base, key] : rows) EXPECT_EQ(hostKey(base), key) << base;
}

// What no host did wrong sets none aside: an index the release signed as
// right that this launcher cannot read costs the patch alone (the file
// comes whole from the same host, once), a partial file cut on this disk
// is fetched again from the same host, and a proxy setting this computer
// cannot use fails every host alike.
TEST_F(SeveralHosts, WhatNoHostDidWrongSetsNoneAside) {
  ReleaseFixture v1 = release(1);
  publish(hosts[0], v1);
  publish(hosts[1], v1);
  const std::string root = tmp.str("root");
  Updater u = updater(root);
  ASSERT_TRUE(update(u).has_value()) << log();
  {
    SCOPED_TRACE("an index signed as right that cannot be read");
    std::string next = pack(1);
    next.replace(100000, 300000, test::noise(300000, 13));
    ReleaseFixture v2 = release(next, 2);
    const std::string later = "TMCI\x09a later format this launcher cannot read";
    v2.release.Game.Files[1].ChunkIndex =
        ChunkIndexRef{sha256Hex(later), static_cast<int64_t>(later.size())};
    const Asset& pck = v2.release.Game.Files[1];
    for (Host& h : hosts) {
      v2.writeTree(h.site);
      test::writeFile(h.site / "launcher" / test::u8path(chunkIndexURL(pck)), later);
    }
    clearLog();
    auto entry = update(u);
    ASSERT_TRUE(entry.has_value()) << entry.error().message() << "\n" << log();
    EXPECT_EQ(installedPack(u), next);
    EXPECT_EQ(log().find("set aside"), std::string::npos) << log();
    const std::string indexPath = "/launcher/" + chunkIndexURL(pck);
    // Once for the patch, once more when the installed build's indexes are
    // kept for the next update; never from the other host.
    EXPECT_EQ(hosts[0].server->requests(indexPath).size(), 2u);
    EXPECT_TRUE(hosts[1].server->requests(indexPath).empty());
    ASSERT_EQ(hosts[0].server->requests(path(pck)).size(), 1u);
    EXPECT_EQ(hosts[0].server->requests(path(pck))[0].Status, 200);
    EXPECT_TRUE(hosts[1].server->requests(path(pck)).empty());
  }
  {
    SCOPED_TRACE("a proxy setting this computer cannot use");
    ReleaseFixture v3 = release(3);
    for (Host& h : hosts) publish(h, v3);
    auto m = u.fetchManifest(Context());
    ASSERT_TRUE(m.has_value()) << m.error().message();
    clearLog();
    test::ScopedEnv httpProxy("HTTP_PROXY", "socks5://127.0.0.1:9");
    test::ScopedEnv httpsProxy("HTTPS_PROXY", "socks5://127.0.0.1:9");
    auto entry = u.install(Context(), m->bytes, m->release);
    ASSERT_FALSE(entry.has_value());
    EXPECT_NE(entry.error().message().find("the proxy setting is not an http(s) URL"),
              std::string::npos)
        << entry.error().message();
    EXPECT_EQ(entry.error().message().find("hosts tried"), std::string::npos);
    EXPECT_EQ(log().find("set aside"), std::string::npos) << log();
  }
}

// Each host serves its own manifest: the newest generation wins whichever
// host has it, a host behind is logged as lagging, and an older manifest
// never rolls an install back.
TEST_F(SeveralHosts, TheNewestManifestWinsAndNothingRollsBack) {
  ReleaseFixture v1 = release(1);
  ReleaseFixture v2 = release(2);
  for (int lagging : {0, 1}) {
    SCOPED_TRACE(lagging == 0 ? "the first host lags" : "the second host lags");
    clearLog();
    publish(hosts[lagging], v1);
    publish(hosts[1 - lagging], v2);
    const std::string root = tmp.str("root " + std::to_string(lagging));
    const Updater u = updater(root);
    auto m = u.fetchManifest(Context());
    ASSERT_TRUE(m.has_value()) << m.error().message();
    EXPECT_EQ(m->release.Generation, 2);
    EXPECT_NE(log().find("manifest host " + hosts[lagging].name() +
                         " lags: generation 1, another host has 2"),
              std::string::npos)
        << log();
    auto entry = u.install(Context(), m->bytes, m->release);
    ASSERT_TRUE(entry.has_value()) << entry.error().message();
    EXPECT_EQ(installedPack(u), pack(2));

    // Only the lagging host answers now: its older manifest is refused as
    // ever, and the installed build stays.
    hosts[1 - lagging].server->rule(kManifestPath, {.Status = 503});
    auto older = u.fetchManifest(Context());
    ASSERT_FALSE(older.has_value());
    EXPECT_EQ(older.error().message(), "release downgrade rejected");
    EXPECT_EQ(u.state().Generation, 2);
    EXPECT_EQ(installedPack(u), pack(2));
    hosts[1 - lagging].server->clearRules();
  }
}

// Every host down: one error, in the reasons the player already knows,
// naming each host; nothing on disk changes.
TEST_F(SeveralHosts, EveryHostDownIsOneErrorNamingThemAndChangesNothing) {
  ReleaseFixture v1 = release(1);
  publish(hosts[0], v1);
  publish(hosts[1], v1);
  const std::string root = tmp.str("root");
  const Updater u = updater(root);
  ASSERT_TRUE(update(u).has_value()) << log();
  const std::string versions = test::u8string(test::u8path(root) / "versions");
  auto folders = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(test::u8path(versions))) {
      names.push_back(test::u8string(e.path().filename()));
    }
    return names;
  };
  const auto before = folders();

  ReleaseFixture v2 = release(2);
  for (int h : {0, 1}) publish(hosts[h], v2);
  const Asset& pck = v2.release.Game.Files[1];
  for (int h : {0, 1}) hosts[h].server->rule(path(pck), {.Status = 404});
  // The files fail on every host: the last host's own reason, every host named.
  auto files = update(u);
  ASSERT_FALSE(files.has_value());
  EXPECT_EQ(files.error().message(), "download response mismatch (hosts tried: " + hosts[0].name() +
                                         ", " + hosts[1].name() + ")");
  EXPECT_EQ(installedPack(u), pack(1));
  EXPECT_EQ(u.state().Active, gameID(v1.release));
  EXPECT_EQ(folders(), before);
  EXPECT_TRUE(test::installLeftovers(root).empty());

  // The manifest fails on every host: the channel's own host's reason, and
  // not a byte written.
  const std::string state = test::readFile(test::u8path(joinPath(root, "state.json")));
  for (int h : {0, 1}) hosts[h].server->rule(kManifestPath, {.Status = 503});
  auto manifest = u.fetchManifest(Context());
  ASSERT_FALSE(manifest.has_value());
  EXPECT_EQ(manifest.error().message(),
            "manifest HTTP 503 (hosts tried: " + hosts[0].name() + ", " + hosts[1].name() + ")");
  EXPECT_EQ(test::readFile(test::u8path(joinPath(root, "state.json"))), state);
  EXPECT_EQ(folders(), before);
}

// One manifest URL and no file hosts: errors read exactly as they always
// did, and nothing is logged about hosts.
TEST_F(SeveralHosts, OneHostBehavesAsEver) {
  ReleaseFixture v1 = release(1);
  publish(hosts[0], v1);
  const Asset& pck = v1.release.Game.Files[1];
  hosts[0].server->rule(path(pck), {.Status = 404});
  auto made = newUpdater(tmp.str("root"), test::testBuildSettings(hosts[0].manifestURL()));
  ASSERT_TRUE(made.has_value());
  Updater u = *made;
  u.Probe = nullptr;
  u.Log = [this](const Error& e) {
    std::lock_guard lock(logMutex);
    logged += e.message() + "\n";
  };
  auto entry = update(u);
  ASSERT_FALSE(entry.has_value());
  EXPECT_EQ(entry.error().message(), "download response mismatch");
  EXPECT_EQ(log().find("host"), std::string::npos) << log();
}

}  // namespace
}  // namespace tarro
