/*
 * Checks what the launcher window shows for a given state: play and retry permission, captions,
 * hints, progress, news titles and the server pill, along with the text formatters beside them.
 * The table tests build a uiState by value, adjust a field or two and compare the derived texts
 * and flags, so they need neither a lock nor a reset. The tests of the process-wide state write
 * sharedState under uiMutex or send reports through applyProgress, then read the result back with
 * snapshot. That state outlives a test, so those tests put it back to its start values for
 * whichever test runs next.
 */
#include "ui/ui_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ctime>

#include "base/wide.h"
#include "support/ui_states.h"
#include "ui/strings.h"

namespace tarro {
namespace {

using namespace std::chrono_literals;

// Resets the shared state on both sides of a test, so a test neither inherits nor leaves behind a
// phase, speed or reason. Its tests carry a suite name of their own because GoogleTest does not
// let TEST and TEST_F share one.
class SharedStateTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() { test::resetSharedState(); }
};

// The flags come in the order busy, ready, running. Leaving out the last two arguments gives a
// state with no game running and no failure reason.
uiState state(Phase phase, bool busy, bool ready, bool running = false,
              std::optional<Reason> reason = std::nullopt) {
  return test::phaseState(phase, busy, ready, running, reason);
}

using test::localMoment;

TEST(UiStateTest, FreshStartShowsCheckingAndWaitsForTheUpdate) {
  uiState s;
  s.language = "en";
  EXPECT_EQ(s.phase(), Phase::checking);
  EXPECT_EQ(translate(s.language, titleKey(s.phase())), "Checking for updates");
  EXPECT_EQ(s.hint(), "Contacting the update server…");
  EXPECT_EQ(playCaption(s), "WAITING FOR UPDATE");
  EXPECT_FALSE(s.failed());
  // No reason is set here, yet shownReason still yields one: generic stands in for a missing
  // reason.
  EXPECT_EQ(s.shownReason(), Reason::generic);
  EXPECT_FALSE(s.canPlay());
  EXPECT_TRUE(s.canRetry());
  EXPECT_EQ(windowTitle(s), "Tarro Merund");
  EXPECT_EQ(serverStatus(s).text, "");
}

// In these rows failed follows the phase alone: error, offline and fallback, busy or not. Retrying
// needs a state that is neither busy nor running, and playing needs ready on top of that. So an
// idle offline state with a build can do both, while a busy fallback with a build can do neither.
TEST(UiStateTest, Predicates) {
  struct Case {
    uiState s;
    bool failed, canPlay, canRetry;
  };
  const Case cases[] = {
      {state(Phase::ready, false, true), false, true, true},
      {state(Phase::ready, true, true), false, false, false},
      {state(Phase::running, false, true, true), false, false, false},
      {state(Phase::ready, false, false), false, false, true},
      {state(Phase::error, false, false), true, false, true},
      {state(Phase::offline, false, true), true, true, true},
      {state(Phase::fallback, true, true), true, false, false},
      {state(Phase::downloading, true, false), false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(phaseName(c.s.phase())) + (c.s.busy ? " busy" : "") +
                 (c.s.ready ? " ready" : ""));
    EXPECT_EQ(c.s.failed(), c.failed);
    EXPECT_EQ(c.s.canPlay(), c.canPlay);
    EXPECT_EQ(c.s.canRetry(), c.canRetry);
  }
}

// The rows fit one order of tests. Running wins even over busy; then busy gives checkingPlay with
// a build and install without one; then an idle state without a build is unavailable; last, a
// failed phase turns play into playOffline. Offline, busy and without a build therefore reads
// install, because busy is decided before the phase is looked at.
TEST(UiStateTest, PlayCaptionFirstMatchingRow) {
  struct Case {
    uiState s;
    TextKey key;
  };
  const Case cases[] = {
      {state(Phase::running, true, true, true), TextKey::runningPlay},
      {state(Phase::running, false, false, true), TextKey::runningPlay},
      {state(Phase::checking, true, true), TextKey::checkingPlay},
      {state(Phase::verifying, true, true), TextKey::checkingPlay},
      {state(Phase::downloading, true, false), TextKey::install},
      {state(Phase::offline, true, false), TextKey::install},
      {state(Phase::error, false, false), TextKey::unavailable},
      {state(Phase::checking, false, false), TextKey::unavailable},
      {state(Phase::offline, false, true), TextKey::playOffline},
      {state(Phase::fallback, false, true), TextKey::playOffline},
      // A failure with a startable build plays it, whatever the phase says.
      {state(Phase::error, false, true), TextKey::playOffline},
      {state(Phase::ready, false, true), TextKey::play},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(phaseName(c.s.phase()));
    EXPECT_EQ(playCaption(c.s), translate("en", c.key));
  }
  // The rows above expect English, so a literal Slovak caption proves that the text follows the
  // state's own language.
  uiState sk = state(Phase::ready, false, true);
  sk.language = "sk";
  EXPECT_EQ(playCaption(sk), "HRAŤ");
}

// A failed phase has two kinds of hint. Once idle it explains the reason, or the generic text if
// there is none; while still busy it shows the phase's own hint. Offline with Reason::net thus
// gives hintErrorNet when idle and hintOffline when busy.
TEST(UiStateTest, HintKeys) {
  struct Case {
    uiState s;
    TextKey key;
  };
  const Case cases[] = {
      {state(Phase::checking, true, false), TextKey::hintChecking},
      {state(Phase::downloading, true, false), TextKey::hintDownloading},
      {state(Phase::ready, false, true), TextKey::hintReady},
      {state(Phase::self, true, true), TextKey::hintSelf},
      {state(Phase::running, false, true, true), TextKey::hintRunning},
      {state(Phase::error, false, false, false, Reason::disk), TextKey::hintErrorDisk},
      {state(Phase::offline, false, true, false, Reason::net), TextKey::hintErrorNet},
      {state(Phase::fallback, false, true, false, Reason::integrity), TextKey::hintErrorIntegrity},
      {state(Phase::error, false, false), TextKey::hintErrorGeneric},
      // Published as failed while the run is still winding down.
      {state(Phase::error, true, false, false, Reason::net), TextKey::hintError},
      {state(Phase::offline, true, true, false, Reason::net), TextKey::hintOffline},
      {state(Phase::fallback, true, true, false, Reason::server), TextKey::hintFallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(translate("en", c.key));
    EXPECT_EQ(c.s.hint(), translate("en", c.key));
  }
  uiState de = state(Phase::error, false, false, false, Reason::crash);
  de.language = "de";
  EXPECT_EQ(de.hint(), translate("de", TextKey::hintErrorCrash));
  // Without this, the check above would also pass if the German text were merely the English one.
  EXPECT_NE(de.hint(), translate("en", TextKey::hintErrorCrash));
}

// With a positive total the result is done / total held within 0 to 1: 412 of 1000 gives 0.412,
// 1500 of 1000 gives 1 and -5 gives 0. A zero or negative total is never divided by; it counts as
// 1 when the state is ready and idle, and as 0 otherwise.
TEST(UiStateTest, Fraction) {
  struct Case {
    const char* name;
    bool busy, ready;
    int64_t done, total;
    double want;
  };
  const Case cases[] = {
      {"part done", true, false, 412, 1000, 0.412},
      {"all done", true, false, 1000, 1000, 1},
      {"more than all", true, true, 1500, 1000, 1},
      {"negative done", true, true, -5, 1000, 0},
      {"no total, ready and idle", false, true, 0, 0, 1},
      {"no total, fresh start", false, false, 0, 0, 0},
      {"no total, busy and ready", true, true, 0, 0, 0},
      {"negative total, ready and idle", false, true, 10, -1, 1},
      {"negative total, busy", true, true, 10, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uiState s = state(Phase::downloading, c.busy, c.ready);
    // The phase lives inside progress, so replacing progress must name the phase again or the one
    // given to state() is lost.
    s.progress = {Phase::downloading, c.done, c.total, 0};
    EXPECT_DOUBLE_EQ(s.fraction(), c.want);
  }
}

// A percentage needs the downloading phase, busy and a positive total together. 0 of 100 still
// shows "0 %", while 0 of 0 shows the bare name, and 200 of 100 is capped at 100.
TEST(UiStateTest, WindowTitleShowsPercentOnlyWhileDownloading) {
  struct Case {
    Phase phase;
    bool busy;
    int64_t done, total;
    std::string_view want;
  };
  const Case cases[] = {
      {Phase::downloading, true, 42, 100, "42 % · Tarro Merund"},
      {Phase::downloading, true, 0, 100, "0 % · Tarro Merund"},
      {Phase::downloading, true, 200, 100, "100 % · Tarro Merund"},
      {Phase::downloading, true, 0, 0, "Tarro Merund"},
      {Phase::downloading, false, 42, 100, "Tarro Merund"},
      {Phase::verifying, true, 42, 100, "Tarro Merund"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    uiState s = state(c.phase, c.busy, false);
    s.progress = {c.phase, c.done, c.total, 0};
    EXPECT_EQ(windowTitle(s), c.want);
  }
}

// The total alone picks the unit for both figures, in decimal units: from 1000000000 bytes on it
// is GB with two decimals, below that MB with one. So 999000000 of 1000000000 rounds to "1.00 /
// 1.00 GB", while a total one byte smaller stays in MB and rounds up to "1000.0".
TEST(FormatTest, Transfer) {
  struct Case {
    int64_t done, total;
    std::string_view want;
  };
  const Case cases[] = {
      {412000000, 664000000, "412.0 / 664.0 MB"},
      {1500000000, 2000000000, "1.50 / 2.00 GB"},
      {999000000, 1000000000, "1.00 / 1.00 GB"},
      {999000000, 999999999, "999.0 / 1000.0 MB"},
      {0, 0, "0.0 / 0.0 MB"},
      {123456, 5000000, "0.1 / 5.0 MB"},
      {50000000000, 120000000000, "50.00 / 120.00 GB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(formatTransfer(c.done, c.total), c.want);
  }
}

// Hours appear from 3600 seconds on, and then the minutes are padded: 3725 is 1 hour, 2 minutes
// and 5 seconds, "1:02:05". Hours are not cut at a day. Negative input becomes "0:00"; INT64_MIN
// is included because negating it would overflow.
TEST(FormatTest, ETA) {
  struct Case {
    int64_t seconds;
    std::string_view want;
  };
  const Case cases[] = {
      {-5, "0:00"},      {0, "0:00"},           {59, "0:59"},
      {75, "1:15"},      {3599, "59:59"},       {3600, "1:00:00"},
      {3725, "1:02:05"}, {360000, "100:00:00"}, {INT64_MIN, "0:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(formatETA(c.seconds), c.want);
  }
}

// The speed comes measured over the line's last seconds: the state shows it
// as it is, and only a downloading report without any keeps the one before.
TEST_F(SharedStateTest, DownloadSpeedIsShownAsMeasuredAndOtherPhasesKeepTheirOwn) {
  struct Step {
    Phase phase;
    double speed, stored;
  };
  // The steps share one state and depend on their order. The second step stores 100 only because
  // the first reported it, and the 0 after verifying stays 0 instead of taking over that phase's
  // 7.
  const Step steps[] = {
      {Phase::downloading, 100, 100},
      {Phase::downloading, 0, 100},
      {Phase::downloading, 200, 200},
      {Phase::downloading, 150, 150},
      {Phase::verifying, 7, 7},
      // After another phase there is no figure to keep.
      {Phase::downloading, 0, 0},
      {Phase::downloading, 50, 50},
      // A new run (a retry after a cut) measures its own line from scratch.
      {Phase::checking, 0, 0},
      {Phase::downloading, 0, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(phaseName(step.phase)) + " " + std::to_string(step.speed));
    applyProgress({step.phase, 5, 10, step.speed});
    uiState s = snapshot();
    EXPECT_EQ(s.phase(), step.phase);
    // Done and Total come from the latest report even when the speed is carried over from an
    // earlier one.
    EXPECT_EQ(s.progress.Done, 5);
    EXPECT_EQ(s.progress.Total, 10);
    EXPECT_DOUBLE_EQ(s.progress.Speed, step.stored);
  }
}

TEST_F(SharedStateTest, DownloadWithoutAnySpeedYetReportsNone) {
  applyProgress({Phase::downloading, 1, 10, 0});
  EXPECT_EQ(snapshot().progress.Speed, 0);
}

TEST_F(SharedStateTest, RunningReportStartsTheGameClock) {
  {
    // The block gives uiMutex back before applyProgress and snapshot, which the tests call without
    // holding it.
    std::lock_guard lock(uiMutex);
    // Busy and the reason are set so that the report has something to clear, and ready so that it
    // has something to leave alone.
    sharedState.busy = true;
    sharedState.ready = true;
    sharedState.reason = Reason::net;
  }
  // The start time is taken inside applyProgress, so it can only be bracketed. The bounds are
  // inclusive because the clock may not advance between the calls.
  TimePoint before = now();
  applyProgress({Phase::running, 0, 0, 0});
  TimePoint after = now();
  uiState s = snapshot();
  EXPECT_TRUE(s.running);
  EXPECT_FALSE(s.busy);
  EXPECT_TRUE(s.ready);
  EXPECT_EQ(s.reason, std::nullopt);
  EXPECT_EQ(s.phase(), Phase::running);
  EXPECT_GE(s.runningSince, before);
  EXPECT_LE(s.runningSince, after);
}

// Elapsed time is cut to whole minutes, not rounded: 12 min 59 s shows 12. It is not split into
// hours either, so 61 minutes stays 61, and a negative span shows 0.
TEST(UiStateTest, CardMetaShowsStartTimeAndWholeMinutes) {
  TimePoint start = localMoment(2026, 3, 1, 9, 5);
  struct Case {
    std::string language;
    std::chrono::seconds elapsed;
    std::string_view left, right;
  };
  const Case cases[] = {
      {"en", 12min + 59s, "Started at 09:05", "12 min"},
      {"sk", 0s, "Spustená o 09:05", "0 min"},
      {"de", 61min, "Gestartet um 09:05", "61 Min."},
      {"ru", 3s, "Запущена в 09:05", "0 мин"},
      // The clock was set back while the game ran.
      {"en", -5min, "Started at 09:05", "0 min"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    uiState s = state(Phase::running, false, true, true);
    s.language = c.language;
    s.runningSince = start;
    // Passing the current moment in keeps the minutes independent of the real clock.
    CardMeta m = cardMeta(s, start + c.elapsed);
    EXPECT_EQ(m.left, c.left);
    EXPECT_EQ(m.right, c.right);
  }
  // A running game whose start nobody saw has no runningSince, and then both sides stay empty.
  uiState unknown = state(Phase::running, false, true, true);
  CardMeta m = cardMeta(unknown);
  EXPECT_EQ(m.left, "");
  EXPECT_EQ(m.right, "");
}

TEST(UiStateTest, ClockTextIsLocalHoursAndMinutes) {
  EXPECT_EQ(clockText(localMoment(2026, 12, 24, 0, 0)), "00:00");
  EXPECT_EQ(clockText(localMoment(2026, 7, 1, 23, 59)), "23:59");
}

// The rows fit this order: a network failure shows offline even after a successful fetch;
// otherwise an earlier fetch shows online; otherwise a busy check shows connecting; otherwise
// there is no pill. An integrity failure does not count against the server, so after a fetch it
// still reads online.
TEST(UiStateTest, ServerStatus) {
  const TimePoint checked = localMoment(2026, 3, 1, 9, 41);
  struct Case {
    const char* name;
    uiState s;
    bool checked;
    std::optional<TextKey> key;  // none: no pill
    uint8_t red, green, blue;
    bool halo;
  };
  const Case cases[] = {
      {"network failure before any fetch", state(Phase::error, false, false, false, Reason::net),
       false, TextKey::serverOffline, 255, 138, 110, false},
      {"network failure after a fetch", state(Phase::fallback, false, true, false, Reason::net),
       true, TextKey::serverOffline, 255, 138, 110, false},
      {"offline phase", state(Phase::offline, false, true, false, Reason::net), true,
       TextKey::serverOffline, 255, 138, 110, false},
      {"integrity failure after a fetch",
       state(Phase::fallback, false, true, false, Reason::integrity), true, TextKey::serverOnline,
       76, 217, 140, true},
      {"integrity failure before a fetch",
       state(Phase::error, false, false, false, Reason::integrity), false, std::nullopt, 0, 0, 0,
       false},
      {"first check under way", state(Phase::checking, true, false), false,
       TextKey::serverConnecting, 154, 167, 182, false},
      {"later check under way", state(Phase::checking, true, true), true, TextKey::serverOnline, 76,
       217, 140, true},
      {"game found running, nothing fetched", state(Phase::running, false, true, true), false,
       std::nullopt, 0, 0, 0, false},
      {"ready after a fetch", state(Phase::ready, false, true), true, TextKey::serverOnline, 76,
       217, 140, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uiState s = c.s;
    // A default checkedAt stands for a server that has not answered yet.
    if (c.checked) s.checkedAt = checked;
    ServerStatus got = serverStatus(s);
    EXPECT_EQ(got.text, c.key ? translate("en", *c.key) : "");
    // Without a pill the colours mean nothing, and the zeros in those rows are just fillers.
    if (!c.key) continue;
    EXPECT_EQ(got.red, c.red);
    EXPECT_EQ(got.green, c.green);
    EXPECT_EQ(got.blue, c.blue);
    EXPECT_EQ(got.halo, c.halo);
  }
}

// A language without a list falls back to English, as "de" and "xx" do. A language with a short
// list is not topped up: "uk" keeps its single title, and "sk" shows only "Jedna" once the
// untitled item is skipped.
TEST(UiStateTest, NewsTitlesForTheLanguage) {
  auto news = std::make_shared<ReleaseNews>();
  (*news)["en"] = {{"One", "a"}, {"Two", ""}, {"Three", ""}, {"Four", ""}};
  (*news)["sk"] = {{"", "no title"}, {"Jedna", "a"}};
  (*news)["uk"] = {{"Один", ""}};
  struct Case {
    std::string language;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"en", {"One", "Two", "Three"}}, {"sk", {"Jedna"}},
      {"de", {"One", "Two", "Three"}}, {"uk", {"Один"}},
      {"xx", {"One", "Two", "Three"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    uiState s;
    s.language = c.language;
    s.news = news;
    EXPECT_EQ(s.newsItems(), c.want);
  }

  // With no news set at all, the list is empty and there is no fallback.
  uiState none;
  none.language = "sk";
  EXPECT_TRUE(none.newsItems().empty());

  // Untitled items do not count towards the three shown.
  auto sparse = std::make_shared<ReleaseNews>();
  (*sparse)["en"] = {{"", "x"}, {"A", ""}, {"", "y"}, {"B", ""}, {"C", ""}, {"D", ""}};
  uiState s;
  s.language = "en";
  s.news = sparse;
  EXPECT_EQ(s.newsItems(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(UiStateTest, DefaultNewsHasThreeEnglishAndThreeSlovakItems) {
  std::shared_ptr<const ReleaseNews> news = defaultNews();
  ASSERT_TRUE(news);
  EXPECT_EQ((*news)["en"].size(), 3u);
  EXPECT_EQ((*news)["sk"].size(), 3u);
  // The news are const here, so looking up a language cannot add it; one without items yields an
  // empty list.
  for (const auto* other :
       {&(*news)["es"], &(*news)["pl"], &(*news)["de"], &(*news)["uk"], &(*news)["ru"]}) {
    EXPECT_TRUE(other->empty());
  }
  // Within the limits a release's news must keep.
  for (const auto* list : {&(*news)["en"], &(*news)["sk"]}) {
    for (const NewsItem& item : *list) {
      SCOPED_TRACE(item.Title);
      // The limits count code points, not bytes, as Slovak letters with diacritics take more than
      // one byte in UTF-8.
      EXPECT_GE(codePointCount(item.Title), 1u);
      EXPECT_LE(codePointCount(item.Title), 120u);
      EXPECT_LE(codePointCount(item.Text), 240u);
    }
  }
  uiState s;
  s.news = news;
  s.language = "sk";
  std::vector<std::string> sk = s.newsItems();
  s.language = "en";
  std::vector<std::string> en = s.newsItems();
  EXPECT_EQ(sk.size(), 3u);
  EXPECT_EQ(en.size(), 3u);
  // Equal sizes alone would also fit a Slovak list that had fallen back to English.
  EXPECT_NE(sk, en);
}

TEST(UiStateTest, SnapshotIsACopy) {
  {
    std::lock_guard lock(uiMutex);
    sharedState.language = "pl";
    sharedState.version = "2.4.1";
  }
  uiState s = snapshot();
  {
    std::lock_guard lock(uiMutex);
    sharedState.version = "2.5.0";
  }
  EXPECT_EQ(s.version, "2.4.1");
  EXPECT_EQ(s.language, "pl");
  // This test does not use the SharedStateTest fixture, so it has to clear the language and
  // version it wrote itself.
  test::resetSharedState();
}

// The tolerance covers std::time dropping fractions of a second and a pause between the two
// readings.
TEST(UiStateTest, AnimationClockFollowsTheWallClock) {
  double t = nowSeconds();
  EXPECT_LT(std::abs(t - static_cast<double>(std::time(nullptr))), 5.0);
}

}  // namespace
}  // namespace tarro
