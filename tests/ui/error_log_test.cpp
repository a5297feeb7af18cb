#include "ui/error_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/ui_states.h"
#include "ui/ui_state.h"
#include "update/updater.h"

namespace tarro {
namespace {

namespace fs = std::filesystem;

// The text of a log line "<stamp> <text>\n" whose stamp has the RFC 3339
// shape (digits where digits belong, "Z" or a signed hh:mm offset); none
// when the line has another shape.
std::optional<std::string> lineText(const std::string& line) {
  const std::string digits = "dddd-dd-ddTdd:dd:dd";
  if (line.size() < digits.size() + 3 || line.back() != '\n') return std::nullopt;
  for (size_t i = 0; i < digits.size(); ++i) {
    bool digit = line[i] >= '0' && line[i] <= '9';
    if (digits[i] == 'd' ? !digit : line[i] != digits[i]) return std::nullopt;
  }
  size_t rest = digits.size();
  if (line[rest] == 'Z') {
    rest += 1;
  } else {
    const std::string zone = "+dd:dd";
    if (line.size() < rest + zone.size() + 2) return std::nullopt;
    if (line[rest] != '+' && line[rest] != '-') return std::nullopt;
    for (size_t i = 1; i < zone.size(); ++i) {
      char c = line[rest + i];
      bool digit = c >= '0' && c <= '9';
      if (zone[i] == 'd' ? !digit : c != zone[i]) return std::nullopt;
    }
    rest += zone.size();
  }
  if (line[rest] != ' ') return std::nullopt;
  std::string text = line.substr(rest + 1, line.size() - rest - 2);
  if (text.find('\n') != std::string::npos) return std::nullopt;
  return text;
}

using test::brokenDown;

TEST(Rfc3339, LocalTimeWithItsOffset) {
  struct Case {
    std::tm local;
    long offset;
    std::string want;
  };
  const std::vector<Case> cases = {
      {brokenDown(2026, 3, 1, 14, 7, 9), 3600, "2026-03-01T14:07:09+01:00"},
      {brokenDown(2026, 3, 1, 14, 7, 9), 0, "2026-03-01T14:07:09Z"},
      {brokenDown(2025, 12, 31, 23, 59, 59), -(3 * 3600 + 30 * 60), "2025-12-31T23:59:59-03:30"},
      {brokenDown(2026, 7, 4, 0, 0, 0), 5 * 3600 + 45 * 60, "2026-07-04T00:00:00+05:45"},
      {brokenDown(2026, 1, 2, 3, 4, 5), -10 * 3600, "2026-01-02T03:04:05-10:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(detail::rfc3339(c.local, c.offset), c.want);
  }
}

// Seconds since 1970 of a stamp, read back with its offset.
int64_t instantOf(const std::string& stamp) {
  int y, mo, d, h, mi, s;
  EXPECT_EQ(std::sscanf(stamp.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s), 6);
  // Days from civil, as the calendar has them.
  int64_t yy = y - (mo <= 2);
  int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
  int64_t yoe = yy - era * 400;
  int64_t doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  int64_t local = days * 86400 + h * 3600 + mi * 60 + s;
  std::string zone = stamp.substr(19);
  if (zone == "Z") return local;
  int sign = zone[0] == '-' ? -1 : 1;
  int64_t offset = sign * (std::stoi(zone.substr(1, 2)) * 3600 + std::stoi(zone.substr(4, 2)) * 60);
  return local - offset;
}

TEST(Rfc3339, NamesTheCurrentInstant) {
  // Wrong offset signs or zone arithmetic show up as hours of difference.
  TimePoint at = now();
  std::string stamp = rfc3339(at);
  ASSERT_EQ(lineText(stamp + " x\n"), "x") << stamp;
  int64_t want = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
  EXPECT_EQ(instantOf(stamp), want) << stamp;
}

class ErrorLog : public ::testing::Test {
 protected:
  fs::path log() const { return tmp.path() / "launcher.log"; }
  fs::path previous() const { return tmp.path() / "launcher.log.previous"; }
  std::vector<std::string> lines(const fs::path& p) const {
    std::vector<std::string> out;
    std::string all = test::readFile(p);
    for (size_t start = 0; start < all.size();) {
      size_t end = all.find('\n', start);
      if (end == std::string::npos) end = all.size() - 1;
      out.push_back(all.substr(start, end + 1 - start));
      start = end + 1;
    }
    return out;
  }
  void TearDown() override {
    setLogLauncher("");
    setLogGames("", "");
  }
  test::TempDir tmp;
};

TEST_F(ErrorLog, OneLinePerErrorWithTimeAndText) {
  logErrorIn(tmp.str(), Error("download checksum mismatch"));
  logErrorIn(tmp.str(), Error("unexpected EOF", ErrorKind::eof).wrap("download failed"));
  logErrorIn(tmp.str(), Error("probe said:\r\nno"));
  logErrorIn(tmp.str(), Error());  // nothing to log
  auto got = lines(log());
  ASSERT_EQ(got.size(), 3u);
  const char* texts[] = {"download checksum mismatch", "download failed: unexpected EOF",
                         "probe said:  no"};
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(got[i]);
    EXPECT_EQ(lineText(got[i]), texts[i]);
  }
  EXPECT_FALSE(fs::exists(previous()));
}

// What support asks about follows the text, each part in its place; the
// text itself is the error's, as the classifier read it.
TEST_F(ErrorLog, LinesNameVersionsRequestAndBytes) {
  struct Case {
    const char* name;
    std::string launcher, from, to;
    Error error;
    std::string text;
  };
  const Case cases[] = {
      {"nothing known", "", "", "", Error("unexpected EOF"), "unexpected EOF"},
      {"a first install, cut part-way", "1.0.10", "", "1.1",
       Error("unexpected EOF", ErrorKind::eof)
           .atRequest("cdn.test", "/files/ab/TarroMerund.pck")
           .withBytes(3407872, 6291456),
       "unexpected EOF | launcher 1.0.10 | game none -> 1.1 | request "
       "cdn.test/files/ab/TarroMerund.pck | 3407872 of 6291456 bytes"},
      {"before the manifest came", "1.0.10", "1.0", "",
       Error("manifest HTTP 500").atRequest("127.0.0.1:8080", "/launcher/stable.json"),
       "manifest HTTP 500 | launcher 1.0.10 | game 1.0 -> ? | request "
       "127.0.0.1:8080/launcher/stable.json"},
      {"a build the game check found wanting", "1.0.10", "1.0", "1.1",
       Error("game runtime validation failed")
           .withLogNote("probe 2.4 s, exit status 3, time limit 90 s")
           .wrap("install failed"),
       "install failed: game runtime validation failed | launcher 1.0.10 | game 1.0 -> 1.1 | "
       "probe 2.4 s, exit status 3, time limit 90 s"},
      {"the cause's request", "1.0.11", "1.0", "1.1",
       Error("cut").withBytes(0, 10).wrap("download failed"),
       "download failed: cut | launcher 1.0.11 | game 1.0 -> 1.1 | 0 of 10 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log());
    setLogLauncher(c.launcher);
    setLogGames(c.from, c.to);
    logErrorIn(tmp.str(), c.error);
    auto got = lines(log());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(lineText(got[0]), c.text);
  }
}

TEST_F(ErrorLog, OneLinePerInstalledBuild) {
  setLogLauncher("1.0.10");
  setLogGames("1.0", "1.1");
  logInstalledIn(tmp.str(),
                 {.fetched = 120000, .copied = 6291456, .patched = 4000, .seconds = 2.34});
  auto got = lines(log());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(lineText(got[0]),
            "installed | launcher 1.0.10 | game 1.0 -> 1.1 | fetched 120000 bytes, copied 6291456 "
            "bytes, patched 4000 bytes | 2.3 s");
  logInstalledIn("", {});
  EXPECT_FALSE(fs::exists(fs::current_path() / "launcher.log"));
}

// The dock's link opens the log as soon as there is one, whatever it holds;
// without one (or with a folder in its place) the install root.
TEST_F(ErrorLog, LinkShowsTheLogEvenWithOnlySuccesses) {
  EXPECT_EQ(logToShow(tmp.str()).path, tmp.str());
  EXPECT_FALSE(logToShow(tmp.str()).file);
  logInstalledIn(tmp.str(), {.fetched = 1});
  LogToShow shown = logToShow(tmp.str());
  EXPECT_TRUE(shown.file);
  EXPECT_EQ(test::u8path(shown.path), log());
  fs::remove(log());
  fs::create_directories(log());
  EXPECT_FALSE(logToShow(tmp.str()).file);
}

TEST_F(ErrorLog, RotatesOnceTheLogIsLargerThanTheLimit) {
  struct Case {
    std::string name;
    size_t before;
    bool olderPrevious;
    bool rotated;
  };
  const std::vector<Case> cases = {
      {"no log yet", 0, false, false},
      {"exactly at the limit", 512000, false, false},
      {"one byte over", 512001, false, true},
      {"one byte over, older generation replaced", 512001, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log());
    fs::remove(previous());
    std::string old(c.before, 'x');
    if (c.before > 0) test::writeFile(log(), old);
    if (c.olderPrevious) test::writeFile(previous(), "older generation\n");

    logErrorIn(tmp.str(), Error("release downgrade rejected"));

    std::string now = test::readFile(log());
    if (c.rotated) {
      EXPECT_EQ(test::readFile(previous()), old);
      EXPECT_EQ(lineText(now), "release downgrade rejected") << now;
    } else {
      ASSERT_GT(now.size(), old.size());
      EXPECT_EQ(now.substr(0, old.size()), old);
      EXPECT_EQ(lineText(now.substr(old.size())), "release downgrade rejected");
      EXPECT_EQ(fs::exists(previous()), c.olderPrevious);
    }
  }
}

// Lines arrive from several threads at once (the update run, the play task,
// a download's fetching threads) just as the log passes its limit: it is
// set aside once, the older generation is exactly what was there, and every
// line arrives whole in the new log.
TEST_F(ErrorLog, LinesFromSeveralThreadsRotateOnce) {
  const std::string old(logRotateBytes + 1, 'x');
  constexpr int kThreads = 4, kLines = 5;
  // The race is a few system calls wide: twenty rounds, each with every
  // thread let go at the same moment.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    fs::remove(previous());
    test::writeFile(log(), old);
    // A gate of a mutex and a condition variable, not std::latch: MinGW's
    // libstdc++ builds std::latch on its proxy wait, which can miss a wake-up
    // (seen here: two threads left waiting for good, the test hung).
    std::mutex gateMutex;
    std::condition_variable gateOpen;
    int arrived = 0;
    auto arriveAndWait = [&] {
      std::unique_lock lock(gateMutex);
      if (++arrived == kThreads) gateOpen.notify_all();
      gateOpen.wait(lock, [&] { return arrived == kThreads; });
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        arriveAndWait();
        for (int i = 0; i < kLines; ++i) {
          logErrorIn(tmp.str(),
                     Error("thread " + std::to_string(t) + " line " + std::to_string(i)));
        }
      });
    }
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(test::readFile(previous()), old);
    auto got = lines(log());
    ASSERT_EQ(got.size(), size_t{kThreads * kLines});
    for (const std::string& line : got) EXPECT_TRUE(lineText(line)) << line;
  }
}

// A server's error text can be any length; one line must stay small enough
// for the rotation limit to mean something.
TEST_F(ErrorLog, LongTextIsCutOnACharacterBoundary) {
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string e2 = "\xC3\xA9";  // two bytes
  struct Case {
    std::string name;
    std::string text;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"at the limit", std::string(2000, 'a'), std::string(2000, 'a')},
      {"one over", std::string(2001, 'a'), std::string(2000, 'a') + ellipsis},
      {"a megabyte of digits", std::string(1 << 20, '7'), std::string(2000, '7') + ellipsis},
      {"cut would split a letter", std::string(1999, 'a') + e2 + "tail",
       std::string(1999, 'a') + ellipsis},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log());
    logErrorIn(tmp.str(), Error(c.text));
    auto got = lines(log());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(lineText(got[0]), c.logged);
  }
}

TEST_F(ErrorLog, WritesOnlyAnErrorUnderARoot) {
  // No root: nothing, not even a log beside wherever the process runs.
  logErrorIn("", Error("game already running"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "launcher.log"));

  logErrorIn(tmp.str(), Error());
  EXPECT_FALSE(fs::exists(log()));
  logErrorIn(tmp.str(), Error("game already running"));
  ASSERT_EQ(lines(log()).size(), 1u);
  EXPECT_TRUE(lines(log())[0].ends_with(" game already running\n"));
}

TEST_F(ErrorLog, AnUnwritableLogIsSkipped) {
  // launcher.log taken by a folder: neither rotation nor append can work,
  // and the caller must not notice.
  fs::create_directories(log());
  logErrorIn(tmp.str(), Error("download checksum mismatch"));
  EXPECT_TRUE(fs::is_directory(log()));
  logErrorIn(tmp.str() + "/missing folder", Error("download checksum mismatch"));
}

}  // namespace
}  // namespace tarro
