// The update run reports progress into the shared UI state from its own
// thread while the window thread copies that state every tick. Every copy
// must be one the run actually published, never a mix of two reports, and
// the reports must arrive in the order they were made. Under
// ThreadSanitizer (the tsan tree) this is also the race check of the two.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/fake_http.h"
#include "support/release_fixture.h"
#include "support/temp_dir.h"
#include "support/ui_states.h"
#include "ui/strings.h"
#include "ui/ui_state.h"
#include "update/updater.h"

namespace tarro {
namespace {

const std::string kManifestURL = "https://releases.example.test/launcher/stable.json";

using test::resetSharedState;

int phaseRank(Phase phase) {
  switch (phase) {
    case Phase::checking:
      return 1;
    case Phase::downloading:
      return 2;
    case Phase::verifying:
      return 3;
    default:
      return -1;
  }
}

TEST(ProgressRace, SnapshotsSeeWholeReportsInOrder) {
  resetSharedState();
  test::TempDir tmp;
  auto http = std::make_shared<test::FakeHttpClient>();
  BuildSettings settings{kManifestURL, test::testKey().publicKeyHex, "1.0.10", "false"};
  auto made = newUpdater(tmp.str("root"), settings, http);
  ASSERT_TRUE(made.has_value()) << made.error().message();
  Updater u = *made;
  u.Probe = nullptr;  // the fixture's executables are text
  u.Reports.Notify = applyProgress;

  // A pack delivered in small, spaced chunks, so the run reports while the
  // window thread is reading.
  test::ReleaseFixture f({{"TarroMerund.exe", "game executable"},
                          {"tarromerund.pck", std::string(40 * 1000, 'p')},
                          {"data/level.bin", "level"}});
  http->serve(kManifestURL, {.body = f.envelope()});
  for (const Asset& a : f.release.Game.Files) {
    http->serve(u.Source.assetURL(a).value_or("?"), {.body = f.content.at(a.SHA256),
                                                     .chunk = 1000,
                                                     .chunkDelay = std::chrono::milliseconds(5)});
  }

  std::atomic<bool> done{false};
  std::string runError;
  std::thread run([&] {
    auto m = u.fetchManifest(Context());
    if (!m) {
      runError = m.error().message();
    } else if (auto entry = u.install(Context(), m->bytes, m->release); !entry) {
      runError = entry.error().message();
    }
    done = true;
  });

  int lastRank = 0;
  int64_t lastDone = 0;
  size_t copies = 0;
  bool english = true;
  while (!done) {
    uiState s = snapshot();
    ++copies;
    int rank = phaseRank(s.phase());
    ASSERT_GE(rank, lastRank) << "phase went back to " << phaseName(s.phase());
    if (rank > lastRank) lastDone = 0;
    lastRank = rank;
    ASSERT_GE(s.progress.Done, lastDone) << "progress went back in " << phaseName(s.phase());
    lastDone = s.progress.Done;
    if (s.progress.Total > 0) {
      ASSERT_LE(s.progress.Done, s.progress.Total);
    }
    ASSERT_GE(s.progress.Speed, 0);
    // The window thread's own writes go on meanwhile (no install root, so
    // nothing is saved).
    setLanguage(english ? "en" : "de", "");
    english = !english;
    std::this_thread::yield();
  }
  run.join();
  EXPECT_EQ(runError, "");
  EXPECT_GT(copies, 1u);

  uiState last = snapshot();
  EXPECT_EQ(last.phase(), Phase::verifying);
  EXPECT_EQ(last.progress.Done, last.progress.Total);
  resetSharedState();
}

}  // namespace
}  // namespace tarro
