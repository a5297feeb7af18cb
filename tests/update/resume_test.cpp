// Downloads over real lines: slow ones, dead ones and ones that drop in the
// middle, against the local release server through the platform's own HTTP
// client, with the stall rule shortened so the table runs in seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "support/release_fixture.h"
#include "support/release_server.h"
#include "support/temp_dir.h"
#include "update/transfer/download.h"
#include "update/updater.h"

namespace tarro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReleaseFixture;
using test::ReleaseServer;
using test::ServerRule;

// Bytes that do not compress and make a wrong offset show.
std::string payload(size_t size) {
  std::string s(size, '\0');
  uint32_t x = 2463534242u;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

constexpr int64_t kSize = 600 * 1024;
constexpr int64_t kDrop = 250 * 1024;
constexpr auto kStallWindow = 400ms;
constexpr int64_t kFloor = 16 * 1024;  // bytes each window must bring

class Resume : public ::testing::Test {
 public:
  void SetUp() override {
    fixture.writeTree(tmp.path() / "site");
    const BuildSettings settings = test::testBuildSettings(server.url("/launcher/stable.json"));
    auto made = newUpdater(root, settings, newHttpClient({kStallWindow, kFloor}));
    ASSERT_TRUE(made.has_value()) << made.error().message();
    u = *made;
    u.Reports.Notify = [this](const Progress& p) { reports.push_back(p); };
  }

  const Asset& asset() const { return fixture.release.Game.Files[1]; }
  std::string path() const { return "/launcher/" + asset().URL; }
  std::string dest() const { return joinPath(root, "staging/tarromerund.pck"); }
  std::string partial() const { return InstallLayout(root).partial(asset().SHA256); }
  int64_t partialSize() const {
    auto info = lookupPath(partial());
    return info && info->kind == FileKind::regular ? info->size : -1;
  }
  Error download() { return u.download(Context(), dest(), 100, 100 + kSize, asset()); }

  test::TempDir tmp;
  const std::string pack = payload(kSize);
  ReleaseFixture fixture{{{"TarroMerund.exe", "exe"}, {"tarromerund.pck", pack}}};
  ReleaseServer server{tmp.path() / "site"};
  std::string root = tmp.str("Launcher root");
  Updater u;
  std::vector<Progress> reports;
};

TEST_F(Resume, OnlyALineBelowTheFloorIsGivenUp) {
  struct Case {
    const char* name;
    ServerRule rule;
    bool stalls;
    int64_t kept;  // bytes of the partial file after a stall; -1: some
  };
  const Case cases[] = {
      // About two seconds, five stall windows, at 20 times the floor.
      {"slow but steady", {.DripBytes = 8 * 1024, .DripMs = 25}, false, 0},
      {"dead after a while", {.StallAt = 50 * 1024}, true, 50 * 1024},
      // Bytes never stop, but at a quarter of the floor a build would take ages.
      {"trickling", {.DripBytes = 1024, .DripMs = 100}, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(test::u8path(root));
    server.rule(path(), c.rule);
    auto start = std::chrono::steady_clock::now();
    Error e = download();
    auto took = std::chrono::steady_clock::now() - start;
    if (!c.stalls) {
      EXPECT_FALSE(e) << e.message();
      EXPECT_EQ(test::readFile(test::u8path(dest())), pack);
      continue;
    }
    EXPECT_TRUE(e.is(ErrorKind::net)) << e.message();
    EXPECT_NE(e.message().find("stalled"), std::string::npos) << e.message();
    EXPECT_GE(took, kStallWindow);
    EXPECT_LT(took, kStallWindow + 5s);  // a hang check, not a speed target
    EXPECT_FALSE(fs::exists(test::u8path(dest())));
    // What did arrive is kept for the next attempt.
    if (c.kept >= 0) {
      EXPECT_EQ(partialSize(), c.kept);
    } else {
      EXPECT_GT(partialSize(), 0);
      EXPECT_LT(partialSize(), kSize);
    }
    EXPECT_TRUE(fs::exists(test::u8path(partial() + ".validator")));
  }
}

// Cuts the first attempt at kDrop, keeping kDrop bytes and the validator.
void cutFirstAttempt(Resume& t) {
  t.server.rule(t.path(), {.DropAt = kDrop});
  ASSERT_TRUE(t.download());
  ASSERT_EQ(t.partialSize(), kDrop);
}

TEST_F(Resume, ReadingTheKeptBytesDoesNotCountAgainstTheLine) {
  cutFirstAttempt(*this);
  server.rule(path(), {});
  const size_t seen = server.requests(path()).size();
  // A cold disk: reading the kept bytes takes longer than whole stall windows.
  auto slowDisk = [](detail::DownloadStep step) {
    if (step == detail::DownloadStep::prefixHashed) std::this_thread::sleep_for(3 * kStallWindow);
  };
  Error e = detail::download(u.fetcher(), u.Layout, u.Reports, Context(), dest(), 100, 100 + kSize,
                             asset(), slowDisk);
  EXPECT_FALSE(e) << e.message();
  EXPECT_EQ(test::readFile(test::u8path(dest())), pack);
  auto log = server.requests(path());
  ASSERT_EQ(log.size(), seen + 1);
  EXPECT_EQ(log.back().Status, 206);
}

// Something on this computer cuts the kept bytes after they were read
// again: the digest fails through no fault of the host, and the file comes
// once more from byte 0 from that same host.
TEST_F(Resume, KeptBytesCutOnThisDiskAreFetchedAgainFromTheSameHost) {
  cutFirstAttempt(*this);
  server.rule(path(), {});
  const size_t seen = server.requests(path()).size();
  auto cut = [&](detail::DownloadStep step) {
    if (step == detail::DownloadStep::prefixHashed) fs::resize_file(test::u8path(partial()), 1000);
  };
  reports.clear();
  Error e = detail::download(u.fetcher(), u.Layout, u.Reports, Context(), dest(), 100, 100 + kSize,
                             asset(), cut);
  EXPECT_FALSE(e) << e.message();
  EXPECT_TRUE(test::readFile(test::u8path(dest())) == pack);
  auto log = server.requests(path());
  ASSERT_EQ(log.size(), seen + 2);
  EXPECT_EQ(log[seen].Status, 206);
  EXPECT_EQ(log[seen + 1].Status, 200);
  // The kept bytes were done from the first report on.
  ASSERT_FALSE(reports.empty());
  EXPECT_GE(reports.front().Done, 100 + kDrop);
  EXPECT_EQ(reports.front().Speed, 0);
}

TEST_F(Resume, ANewVersionsValidatorNeverStandsBesideOldBytes) {
  cutFirstAttempt(*this);
  // The server now has another version under the same name.
  server.rule(path(), {.ETag = "\"v2\""});
  struct Seen {
    detail::DownloadStep step;
    std::string validator;
    int64_t bytes;
  };
  std::vector<Seen> seen;
  auto look = [&](detail::DownloadStep step) {
    std::error_code ec;
    std::string v = fs::exists(test::u8path(partial() + ".validator"), ec)
                        ? test::readFile(test::u8path(partial() + ".validator"))
                        : "";
    // The host that sent the validator follows on a line of its own.
    seen.push_back({step, v.substr(0, v.find('\n')), partialSize()});
  };
  Error e = detail::download(u.fetcher(), u.Layout, u.Reports, Context(), dest(), 100, 100 + kSize,
                             asset(), look);
  EXPECT_FALSE(e) << e.message();
  // Each step is what a kill right there would leave for the next attempt,
  // which would resume whatever bytes stand beside the validator.
  bool newValidatorSeen = false;
  for (const Seen& s : seen) {
    SCOPED_TRACE(static_cast<int>(s.step));
    if (s.validator == "\"v2\"") {
      newValidatorSeen = true;
      EXPECT_EQ(s.bytes, 0) << "old bytes paired with the new version";
    }
  }
  EXPECT_TRUE(newValidatorSeen);
}

TEST_F(Resume, CutDownloadsResumeOnlyWhereTheBytesStillFit) {
  struct Case {
    const char* name;
    ServerRule etag;                       // how the server names the content
    std::function<void(Resume&)> between;  // after the cut, before the second attempt
    ServerRule second;                     // the rule of the second attempt
    std::string error;                     // of the second attempt
    std::vector<std::string> ranges;       // Range headers of the second attempt's requests
    std::vector<int> statuses;             // and their statuses
  };
  const std::string resumeRange = "bytes=" + std::to_string(kDrop) + "-";
  auto unsendable = [](Resume& t) {
    test::writeFile(test::u8path(t.partial() + ".validator"), "\"v1\"\r\nX-Evil: 1");
  };
  auto corruptPrefix = [](Resume& t) {
    std::string bytes = test::readFile(test::u8path(t.partial()));
    bytes[1000] ^= 0x20;
    test::writeFile(test::u8path(t.partial()), bytes);
  };
  const std::vector<Case> cases = {
      {"resumed at the cut", {}, {}, {}, "", {resumeRange}, {206}},
      {"server ignores the range", {}, {}, {.IgnoreRange = true}, "", {resumeRange}, {200}},
      {"range that starts elsewhere",
       {},
       {},
       {.RangeShift = 10},
       "",
       {resumeRange, ""},
       {206, 200}},
      {"no validator: whole again", {.ETag = ""}, {}, {.ETag = ""}, "", {""}, {200}},
      // A careless cache answers the range from another version: the bytes
      // would splice, so the file is fetched whole.
      {"206 of another version",
       {},
       {},
       {.ETag = "\"v2\"", .IgnoreIfRange = true},
       "",
       {resumeRange, ""},
       {206, 200}},
      {"validator that cannot be sent", {}, unsendable, {}, "", {""}, {200}},
      // The kept bytes may be what spoiled the digest as much as the
      // host's: the file is fetched once more, whole, from the same host.
      {"corrupted prefix", {}, corruptPrefix, {}, "", {resumeRange, ""}, {206, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(test::u8path(root));
    ServerRule cut = c.etag;
    cut.DropAt = kDrop;
    server.rule(path(), cut);
    Error first = download();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first.is(ErrorKind::eof) || first.is(ErrorKind::net)) << first.message();
    EXPECT_EQ(partialSize(), c.etag.ETag ? -1 : kDrop);

    if (c.between) c.between(*this);
    server.rule(path(), c.second);
    size_t seen = server.requests(path()).size();
    reports.clear();
    Error second = download();
    EXPECT_EQ(second.message(), c.error);

    auto log = server.requests(path());
    std::vector<std::string> ranges;
    std::vector<int> statuses;
    for (size_t i = seen; i < log.size(); ++i) {
      ranges.push_back(log[i].Headers.count("range") ? log[i].Headers["range"] : "");
      statuses.push_back(log[i].Status);
      if (!ranges.back().empty()) {
        EXPECT_FALSE(log[i].Headers["if-range"].empty()) << "a range without its validator";
        EXPECT_EQ(log[i].Headers.count("accept-encoding") &&
                      log[i].Headers["accept-encoding"].find("gzip") != std::string::npos,
                  false);
      }
    }
    EXPECT_EQ(ranges, c.ranges);
    EXPECT_EQ(statuses, c.statuses);

    if (c.error.empty()) {
      EXPECT_EQ(test::readFile(test::u8path(dest())), pack);
      ASSERT_FALSE(reports.empty());
      // A resumed bar starts where the cut left it, never back at 0.
      if (c.statuses == std::vector<int>{206}) {
        EXPECT_GE(reports.front().Done, 100 + kDrop);
      }
      EXPECT_EQ(reports.back().Done, 100 + kSize);
    } else {
      EXPECT_FALSE(fs::exists(test::u8path(dest())));
    }
    // Nothing is left once the file is in place or proven bad.
    EXPECT_EQ(partialSize(), -1);
    EXPECT_FALSE(fs::exists(test::u8path(partial() + ".validator")));
  }
}

}  // namespace
}  // namespace tarro
