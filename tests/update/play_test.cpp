// Starting the game, the early-crash rollback and the running-game test, with
// the substitute game installed through the update engine.
#include "update/run/play.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "platform/fs.h"
#include "platform/process.h"
#include "support/fake_http.h"
#include "support/installed_builds.h"
#include "support/names.h"
#include "support/release_fixture.h"
#include "support/substitute_game.h"
#include "support/temp_dir.h"
#include "support/test_programs.h"
#include "update/install/store.h"
#include "update/updater.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeHttpClient;
using test::GameBehaviour;
using test::TempDir;
using test::u8path;

// The .test top-level domain is reserved, so this name cannot reach a real host.
constexpr const char* kChannel = "https://releases.example.test/launcher/stable.json";
// Expected for every early failure, with or without a usable previous build. The text alone does
// not tell these outcomes apart, so the rows also compare the stored state.
constexpr const char* crashed = "game stopped unexpectedly; previous version restored";

// The game must see KV_DISABLE_UPDATES=1 even when the launcher inherited
// another value.
class InheritedDisableUpdates {
 public:
  // The environment belongs to the whole process, so the object has to exist before a game is
  // started and outlive the last start.
  InheritedDisableUpdates() { set(true); }
  ~InheritedDisableUpdates() { set(false); }

 private:
  static void set(bool on) {
#ifdef _WIN32
    // Windows ignores case in variable names, so this lower-case spelling is the same variable as
    // KV_DISABLE_UPDATES. A null value removes it.
    SetEnvironmentVariableW(L"kv_disable_updates", on ? L"0" : nullptr);
#else
    // The last argument, 1, makes setenv replace a value that is already there.
    on ? setenv("KV_DISABLE_UPDATES", "0", 1) : unsetenv("KV_DISABLE_UPDATES");
#endif
  }
};

bool exists(const std::string& path) { return fs::exists(u8path(path)); }

std::string upperASCII(std::string s) {
  // std::toupper needs a value in the unsigned char range. A plain char may be negative for the
  // bytes of a letter such as ü, hence the inner cast. In the default C locale those bytes come
  // back unchanged.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

using Installed = test::InstalledBuilds;
using test::plays;

// The game is started and watched the same way whatever happens after it.
void expectOneWatchedRun(Installed& s) {
  auto runs = s.runs();
  // A failed ASSERT returns from this helper alone; the calling test goes on with its own checks.
  ASSERT_EQ(runs.size(), 1u);
  const auto& run = runs[0];
  EXPECT_EQ(run.mode, "play");
  EXPECT_TRUE(run.args.empty());
  // equivalent() compares the folders on disk, not their spelling. It needs them to exist, so the
  // build that ran must still be there even after a rollback.
  EXPECT_TRUE(fs::equivalent(u8path(run.cwd), u8path(s.u.Layout.versionDir(s.second)))) << run.cwd;
  EXPECT_TRUE(fs::equivalent(u8path(run.image), u8path(s.entry))) << run.image;
  // Comparing the whole list demands exactly one entry: an inherited value of 0 left beside the
  // new one would fail here.
  EXPECT_EQ(run.disableUpdates, std::vector<std::string>{"KV_DISABLE_UPDATES=1"});
  // The check of the build before the start reports its bytes; then one
  // report says the game runs.
  auto reports = s.progress();
  // The checks below index size() - 2, which would wrap around with fewer than two reports.
  ASSERT_GE(reports.size(), 2u);
  for (size_t i = 0; i + 1 < reports.size(); ++i) EXPECT_EQ(reports[i].Phase, Phase::verifying);
  // The last report of the check must be a complete one, with all bytes counted.
  EXPECT_EQ(reports[reports.size() - 2].Done, reports[reports.size() - 2].Total);
  const Progress& last = reports.back();
  EXPECT_EQ(last.Phase, Phase::running);
  EXPECT_EQ(last.Done, 0);
  EXPECT_EQ(last.Total, 0);
  EXPECT_EQ(last.Speed, 0);
  EXPECT_FALSE(exists(s.processFile()));
}

// Only a failure inside the early-exit window takes the build down. The
// rows that fail early keep the launcher's own window, which their games
// never come near; the row that fails late has a short window and a game
// that plays past it, so every row is decided by what the game did. The
// rows run side by side, each with its own install root.
TEST(Play, EarlyFailureRollsBackAndNothingElseDoes) {
  // With second active and first as previous, swapped means the two trade places and second is
  // marked failed. With failedOnly there is nothing usable to go back to, so the mark is the one
  // change.
  enum class After { unchanged, swapped, failedOnly };
  struct Row {
    const char* name;
    GameBehaviour behaviour;
    Installed::Fallback fallback;
    // Empty means that the session ends without an error.
    std::string error;
    After after;
    bool startable;  // a verified build is left for the next start
    PlayLimits limits = {};
  };
  const Row rows[] = {
      {"exit 3 at once", plays(3, 0), Installed::Fallback::verified, crashed, After::swapped, true},
      {"exit 3 at once, no previous build", plays(3, 0), Installed::Fallback::none, crashed,
       After::failedOnly, false},
      {"exit 3 at once, previous build damaged", plays(3, 0), Installed::Fallback::damaged, crashed,
       After::failedOnly, false},
      {"exit 0 at once", plays(0, 0), Installed::Fallback::verified, "", After::unchanged, true},
      {"exit 3 after 1 s, window 0.5 s", plays(3, 1000), Installed::Fallback::verified, "",
       After::unchanged, true, PlayLimits{std::chrono::milliseconds(500)}},
  };
  // Declared before installs and results, so it is destroyed after them. A future from std::async
  // waits for its thread when destroyed, so no session is still running when the variable is
  // removed.
  InheritedDisableUpdates inherited;
  std::vector<std::unique_ptr<Installed>> installs;
  std::vector<std::future<PlayEnd>> results;
  for (const Row& row : rows) {
    installs.push_back(std::make_unique<Installed>(row.behaviour, row.fallback));
    installs.back()->u.Limits = row.limits;
  }
  // A second loop, because each thread holds a reference to an element of installs. Starting
  // threads while the vector still grows could move the elements under them.
  for (auto& s : installs) {
    // Without launch::async a session could be deferred until get(), and the rows would then run
    // one after another.
    results.push_back(std::async(std::launch::async, [&s] { return s->u.playSession(); }));
  }
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    Installed& s = *installs[i];
    SCOPED_TRACE(row.name);
    // get() waits for the session to end, so the files and reports read below are no longer
    // changing.
    PlayEnd end = results[i].get();
    EXPECT_EQ(end.error.message(), row.error);
    // Decided from what the session checked, without reading a build again:
    // the only reports are those of the check before the start.
    EXPECT_EQ(end.startable, row.startable);
    // Must come before current(): a report from that full check would take the place of the
    // running report expected last.
    expectOneWatchedRun(s);
    // ... and it agrees with the full check that the next start makes.
    EXPECT_EQ(end.startable, s.u.current().has_value());
    const InstallState before = json::decode<InstallState>(s.stateBefore).value_or(InstallState{});
    const InstallState after = s.u.state();
    switch (row.after) {
      case After::unchanged:
        // Compares the text of the file, so even a rewrite with equal values in another layout
        // would fail.
        EXPECT_EQ(s.stateFile(), s.stateBefore);
        break;
      case After::swapped:
        EXPECT_EQ(after.Active, s.first);
        EXPECT_EQ(after.Previous, s.second);
        EXPECT_EQ(after.Failed, s.second);
        EXPECT_EQ(after.Generation, before.Generation);
        break;
      case After::failedOnly:
        EXPECT_EQ(after.Active, before.Active);
        EXPECT_EQ(after.Previous, before.Previous);
        EXPECT_EQ(after.Failed, s.second);
        EXPECT_EQ(after.Generation, before.Generation);
        break;
    }
  }
}

TEST(Play, SecondPlayWhileTheGameRunsStartsNothing) {
  Installed s(plays(0, 3000));
  auto first = std::async(std::launch::async, [&] { return s.u.play(); });
  const auto end = std::chrono::steady_clock::now() + 30s;
  auto started = [&] {
    // Takes one copy of the reports, so the test for empty and the look at the last entry agree
    // while the other thread adds more.
    auto reports = s.progress();
    return !reports.empty() && reports.back().Phase == Phase::running;
  };
  while (!started() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(20ms);
  }
  // Asked again because the loop also ends at the deadline. If this returns early, first is
  // destroyed before s and waits for play() to finish with it.
  ASSERT_TRUE(started()) << "the game did not start";
  EXPECT_TRUE(s.u.runningGame());
  // Has to happen within the 3000 ms the first game runs; later it would be an ordinary second
  // start.
  EXPECT_EQ(s.u.play().message(), "game already running");
  Error e = first.get();
  EXPECT_FALSE(e) << e.message();
  EXPECT_EQ(s.runs().size(), 1u);
  EXPECT_FALSE(s.u.runningGame());
  EXPECT_EQ(s.stateFile(), s.stateBefore);
}

TEST(Play, NothingToStartWritesNothing) {
  TempDir tmp;
  const std::string root = tmp.str("empty root");
  auto u = newUpdater(root, {kChannel, test::testKey().publicKeyHex, "1.0.10", "false"},
                      std::make_shared<FakeHttpClient>());
  ASSERT_TRUE(u.has_value());
  int reports = 0;
  u->Reports.Notify = [&](const Progress&) { ++reports; };
  EXPECT_EQ(u->play().message(), "no verified installation");
  // With no build to check, not even a verifying report is expected.
  EXPECT_EQ(reports, 0);
  EXPECT_FALSE(exists(InstallLayout(root).gameProcessFile()));
  EXPECT_FALSE(exists(joinPath(root, "state.json")));
}

// ---- running-game detection --------------------------------------------------

class RunningGame : public ::testing::Test {
 protected:
  void SetUp() override {
    // The space and the ü take the paths through quoting and non-ASCII handling.
    root = tmp.str("Launcher root ü");
    u.Layout = InstallLayout(root);
    // Long enough for the games to be alive through all the rows.
    behaviour.playSleepMs = 60000;
    behaviour.record = tmp.str("game runs.jsonl");
  }

  // A substitute game that runs for a minute from `folder`.
  Process startGame(const std::string& folder) {
    std::string exe = test::installSubstituteGame(u8path(folder), behaviour);
    ProcessOptions o;
    o.program = exe;
    auto p = Process::start(o);
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(p.has_value()) << p.error().message();
    return p ? std::move(*p) : Process();
  }

  // Takes raw text so that malformed records can be written too.
  void record(const std::string& text) {
    test::writeFile(u8path(InstallLayout(root).gameProcessFile()), text);
  }

  TempDir tmp;
  std::string root;
  Updater u;
  GameBehaviour behaviour;
};

TEST_F(RunningGame, OnlyALiveGameFromThisInstallsVersionsCounts) {
  const std::string versions = joinPath(root, "versions");
  const std::string build = joinPath(versions, std::string(64, 'c'));
  const std::string game = joinPath(build, "TarroMerund.exe");
  Process inside = startGame(build);
  const std::string elsewhere = tmp.str("Games outside");
  Process outside = startGame(elsewhere);
  // The same build name under versions-old: a plain prefix comparison with the versions path would
  // wrongly match it.
  const std::string lookAlike = joinPath(joinPath(root, "versions-old"), std::string(64, 'c'));
  Process besideVersions = startGame(lookAlike);
  ProcessOptions o;
  o.program = test::testProgramPath("process_child");
  o.args = {"sleep", "60000"};
  auto stranger = Process::start(o);
  ASSERT_TRUE(stranger.has_value()) << stranger.error().message();
  o.args = {"exit", "0"};
  auto ended = Process::start(o);
  ASSERT_TRUE(ended.has_value()) << ended.error().message();
  // Waits for the exit, so that the pid in the record belongs to a finished process.
  ASSERT_TRUE(ended->wait(Context()).has_value());

  auto recordOf = [](int64_t pid, const std::string& path) {
    return json::encodeIndented(gameProcess{pid, path});
  };
  // Differs from the real path in ASCII letter case alone, and its row expects a match, so the
  // comparison must ignore case.
  const std::string otherCase =
      joinPath(joinPath(upperASCII(versions), std::string(64, 'c')), "tarromerund.EXE");
  struct Row {
    const char* name;
    std::string record;
    bool running;
  };
  // The rows vary the pid and the path separately: a live pid is not enough without the right
  // image, nor a right path without a live process. Zero and negative pids matter because POSIX
  // kill() takes them as process groups, not as one process.
  const Row rows[] = {
      {"the recorded game", recordOf(inside.pid(), game), true},
      {"recorded path in other letter case", recordOf(inside.pid(), otherCase), true},
      {"another program's live process", recordOf(stranger->pid(), game), false},
      {"a live game outside the versions folder",
       recordOf(outside.pid(), joinPath(elsewhere, "TarroMerund.exe")), false},
      {"a live game in a folder that only starts like versions",
       recordOf(besideVersions.pid(), joinPath(lookAlike, "TarroMerund.exe")), false},
      {"a process that has ended", recordOf(ended->pid(), game), false},
      {"pid 0", recordOf(0, game), false},
      {"negative pid", recordOf(-inside.pid(), game), false},
      {"pid as text",
       "{\"pid\": \"" + std::to_string(inside.pid()) +
           "\", \"path\": " + json::encodeCompact(game) + "}",
       false},
      {"not JSON", "pid=" + std::to_string(inside.pid()), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    record(row.record);
    EXPECT_EQ(u.runningGame(), row.running);
  }

  SCOPED_TRACE("no record");
  fs::remove(u8path(InstallLayout(root).gameProcessFile()));
  EXPECT_FALSE(u.runningGame());
}

}  // namespace
}  // namespace tarro
