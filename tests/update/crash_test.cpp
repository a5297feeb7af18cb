// Crash consistency: an update process killed outright (SIGKILL natively,
// TerminateProcess on Windows) at any moment of an install (transfer, copy,
// probe, folder move, state write) must leave a store that reads, still
// launches a fully verified build (the old one or the new one, never a mix)
// and lets the next update complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"
#include "support/release_fixture.h"
#include "support/release_server.h"
#include "support/scoped_env.h"
#include "support/substitute_game.h"
#include "support/temp_dir.h"
#include "support/test_programs.h"
#include "support/update_site.h"
#include "update/install/store.h"
#include "update/release/json.h"
#include "update/updater.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::GameBehaviour;
using test::ReleaseFile;
using test::ReleaseFixture;
using test::ReleaseServer;
using test::ServerRule;

using test::kManifestPath;

#ifndef _WIN32
// A SIGKILL ends the runner but not the probe game it had started: that game
// runs on, writing its record into the staging folder, while the next update
// clears that folder, and a record written between the clearing's listing and
// its last rmdir leaves the folder behind. A player's machine only clears it
// one start later; the test waits for the orphan so each kill is judged alone
// (under Windows the runner's job ends the game with it).
void waitForGamesUnder(const std::string& root) {
  const fs::path prefix = fs::weakly_canonical(test::u8path(root));
  for (int i = 0; i < 200; ++i) {
    bool alive = false;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
      std::error_code linkError;
      const fs::path exe = fs::read_symlink(e.path() / "exe", linkError);
      if (linkError) continue;
      auto [end, rest] = std::mismatch(prefix.begin(), prefix.end(), exe.begin(), exe.end());
      if (end == prefix.end()) alive = true;
    }
    if (!alive) return;
    std::this_thread::sleep_for(50ms);
  }
  ADD_FAILURE() << "a game started under " << root << " is still running after 10 s";
}
#endif

std::vector<ReleaseFile> gameBuild(const std::string& tag, const GameBehaviour& answer,
                                   size_t packSize) {
  static const std::string exe = test::readFile(test::u8path(test::substituteGameBinary()));
  std::string pack(packSize, '\0');
  for (size_t i = 0; i < pack.size(); ++i) pack[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
  pack.replace(0, tag.size(), tag);
  return {{"TarroMerund.exe", exe},
          {test::gameBehaviourFile, json::encodeIndented(answer)},
          {"tarromerund.pck", pack},
          {"data/level.bin", "level " + tag}};
}

// The gui_update_runner child, killed at will.
class Runner {
 public:
  Runner(const std::string& root, const std::string& url) {
    ProcessOptions options;
    options.program = test::testProgramPath("gui_update_runner");
    options.args = {root, url, test::testKey().publicKeyHex};
    // The runner's complaints are kept for a failure message, not the log.
    options.captureOutput = true;
    auto started = Process::start(options);
    if (!started) {
      startError_ = started.error().message();
      return;
    }
    process_ = std::move(*started);
#ifdef _WIN32
    // Under Wine, a child that the runner was starting when it was killed
    // can stay half made for good, never running and never ending, and
    // with it the test's output stays open. Whatever the runner started
    // joins its job, and closing the job ends it.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    HANDLE child = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE,
                               static_cast<DWORD>(process_.pid()));
    if (!job_.handle || !child ||
        !SetInformationJobObject(job_.handle, JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits) ||
        !AssignProcessToJobObject(job_.handle, child)) {
      startError_ = "cannot put the runner in a job: error " + std::to_string(GetLastError());
    }
    if (child) CloseHandle(child);
#endif
  }
  // Empty when the runner is running.
  const std::string& startError() const { return startError_; }
  // True when the kill found the runner still at work. A context that is
  // already over makes wait report a runner that has ended by itself and
  // kill and reap one that has not.
  bool killNow() {
    auto status = process_.wait(Context().withTimeout(std::chrono::seconds(0)));
    if (status) {
      exit_ = *status;
      return false;
    }
    EXPECT_TRUE(status.error().is(ErrorKind::deadline)) << status.error().message();
    return true;
  }
  Result<int> wait() { return process_.wait(Context()); }
  // The exit status of a runner that ended before the kill.
  int exitStatus() const { return exit_; }
  const std::string& output() const { return process_.output(); }

 private:
#ifdef _WIN32
  // Declared before the process, so it is closed after the runner is reaped.
  struct Job {
    HANDLE handle = CreateJobObjectW(nullptr, nullptr);
    ~Job() {
      if (handle) CloseHandle(handle);
    }
  } job_;
#endif
  Process process_;
  std::string startError_;
  int exit_ = -1;
};

class CrashConsistency : public test::UpdateSiteTest {
 protected:
  void SetUp() override { startSite(); }

  // The builds run the substitute game, so the real probe judges them.
  Updater updaterFor(const std::string& root) {
    Updater u = UpdateSiteTest::updaterFor(root);
    u.Probe = test::probeSubstituteGame;
    return u;
  }

  // Each asset of `f` that must be downloaded arrives slowly, so the
  // transfer takes about `transfer` in all.
  void drip(const ReleaseFixture& f, const std::vector<size_t>& files,
            std::chrono::milliseconds transfer) {
    int64_t total = 0;
    for (size_t i : files) total += f.release.Game.Files[i].Size;
    const int pieces = 25;
    const int64_t piece = std::max<int64_t>(1, total / pieces);
    const double ms = static_cast<double>(transfer.count()) / pieces;
    for (size_t i : files) {
      server->rule("/launcher/" + f.release.Game.Files[i].URL, {.DripBytes = piece, .DripMs = ms});
    }
  }

  // The checks after every kill. `before`: the entry that was active (empty
  // when nothing was installed); `after`: the entry the update installs.
  void checkStore(const std::string& root, const std::string& before, const std::string& after,
                  const std::string& newID) {
    auto state = readFile(joinPath(root, "state.json"));
    if (state) {
      EXPECT_TRUE(json::decode<InstallState>(*state).has_value()) << *state;
    } else {
      EXPECT_TRUE(before.empty()) << "state.json unreadable: " << state.error().message();
    }
    Updater u = updaterFor(root);
    auto now = u.current();
    if (now) {
      EXPECT_TRUE(*now == before || *now == after) << *now;
      EXPECT_EQ(*now == after, u.state().Active == newID);
    } else {
      EXPECT_TRUE(before.empty()) << now.error().message();
      EXPECT_EQ(now.error().message(), "no verified installation");
    }
    auto entry = update(u);
    ASSERT_TRUE(entry.has_value()) << entry.error().message();
    EXPECT_EQ(*entry, after);
    auto finally = u.current();
    ASSERT_TRUE(finally.has_value()) << finally.error().message();
    EXPECT_EQ(*finally, after);

    // What the killed run left behind stays out of the builds and is gone
    // after the next update: the versions folder holds the two recorded
    // builds and nothing half made, and the root no staging folder or
    // temporary file.
    const InstallState s = u.state();
    std::set<std::string> recorded{s.Active};
    if (!s.Previous.empty()) recorded.insert(s.Previous);
    std::set<std::string> builds;
    const fs::path versions = test::u8path(joinPath(root, "versions"));
    for (const auto& e : fs::directory_iterator(versions)) {
      builds.insert(test::u8string(e.path().filename()));
    }
    EXPECT_EQ(builds, recorded);
    for (const auto& e : fs::recursive_directory_iterator(versions)) {
      EXPECT_FALSE(isLeftover(test::u8string(e.path().filename()))) << test::u8string(e.path());
    }
    EXPECT_EQ(leftovers(root), std::set<std::string>{});
  }

  static bool isLeftover(const std::string& name) {
    return name.starts_with(".install-") || name.starts_with(".pending-");
  }

  // Staging folders and temporary files in the root.
  static std::set<std::string> leftovers(const std::string& root) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(test::u8path(root), ec)) {
      std::string name = test::u8string(e.path().filename());
      if (isLeftover(name)) names.insert(name);
    }
    return names;
  }
};

TEST_F(CrashConsistency, KilledUpdatesLeaveAWorkingStore) {
  GameBehaviour quick;
  // The probe of the new build takes a while so kills land inside it too.
  GameBehaviour slow;
  slow.probeSleepMs = 600;
  ReleaseFixture v1(gameBuild("v1", quick, 96 * 1024), "launcher", 1, "1.0");
  ReleaseFixture v2(gameBuild("v2", slow, 96 * 1024), "launcher", 2, "2.0");

  // A template root with v1 installed, copied for every kill.
  const std::string templateRoot = tmp.str("template root");
  publish(v1);
  Updater t = updaterFor(templateRoot);
  auto v1Entry = update(t);
  ASSERT_TRUE(v1Entry.has_value()) << v1Entry.error().message();

  publish(v2);
  // The pack and the level file change; the executable is copied.
  drip(v2, {1, 2, 3}, 1000ms);

  auto entryIn = [&](const std::string& root, const ReleaseFixture& f) {
    return joinPath(joinPath(joinPath(root, "versions"), gameID(f.release)), "TarroMerund.exe");
  };
  auto rootFor = [&](int i) { return tmp.str("root " + std::to_string(i)); };

  // Runners go side by side, each on a root of its own, so that the test
  // waits out the longest delay of a batch rather than every delay in turn.
  // One batch run to completion sets the scale of the kill delays.
  const size_t perBatch = 6;
  std::chrono::milliseconds full{0};
  {
    std::vector<std::unique_ptr<Runner>> runners;
    std::vector<Clock::time_point> starts;
    for (size_t j = 0; j < perBatch; ++j) {
      const std::string scratch = tmp.str("scratch root " + std::to_string(j));
      fs::copy(test::u8path(templateRoot), test::u8path(scratch), fs::copy_options::recursive);
      starts.push_back(Clock::now());
      runners.push_back(std::make_unique<Runner>(scratch, server->url(kManifestPath)));
      ASSERT_EQ(runners.back()->startError(), "");
    }
    for (size_t j = 0; j < perBatch; ++j) {
      auto status = runners[j]->wait();
      full = std::max(
          full, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - starts[j]));
      ASSERT_TRUE(status.has_value()) << status.error().message();
      ASSERT_EQ(*status, 0) << runners[j]->output();
    }
  }

  // The checks after the kills need the new build's probe, not its slowness,
  // which is only there for the kills to land in: the probe the checks start
  // answers at once.
  const std::string quickProbe = tmp.str("quick.behaviour");
  test::writeFile(test::u8path(quickProbe), json::encodeIndented(quick));

  struct Point {
    int index;
    std::chrono::milliseconds delay;
    bool fresh;
    std::string root;
  };
  const int points = 24;
  int killedMidway = 0, tried = 0;
  // Updates and first installs drip different files, so each batch holds
  // one kind. Within a batch the delays grow, so the kills come in order.
  for (bool fresh : {false, true}) {
    std::vector<Point> kind;
    for (int i = 0; i < points; ++i) {
      // From 0 to a fifth past the uninterrupted run, every fourth on a root
      // that never had a build.
      if ((i % 4 == 3) != fresh) continue;
      kind.push_back({i, full * i * 6 / (5 * (points - 1)), fresh, rootFor(i)});
    }
    for (size_t first = 0; first < kind.size(); first += perBatch) {
      const std::vector<Point> batch(kind.begin() + first,
                                     kind.begin() + std::min(kind.size(), first + perBatch));
      drip(v2, fresh ? std::vector<size_t>{0, 1, 2, 3} : std::vector<size_t>{1, 2, 3}, 1000ms);
      {
        std::vector<std::unique_ptr<Runner>> runners;
        std::vector<Clock::time_point> starts;
        for (const Point& p : batch) {
          if (!p.fresh) {
            fs::copy(test::u8path(templateRoot), test::u8path(p.root), fs::copy_options::recursive);
          }
          starts.push_back(Clock::now());
          runners.push_back(std::make_unique<Runner>(p.root, server->url(kManifestPath)));
          ASSERT_EQ(runners.back()->startError(), "");
        }
        for (size_t k = 0; k < batch.size(); ++k) {
          SCOPED_TRACE("kill " + std::to_string(batch[k].index));
          std::this_thread::sleep_until(starts[k] + batch[k].delay);
          if (runners[k]->killNow()) {
            ++killedMidway;
          } else {
            // Nothing stopped this one: it must have finished the update.
            EXPECT_EQ(runners[k]->exitStatus(), 0) << runners[k]->output();
          }
          ++tried;
        }
      }
      server->clearRules();
      test::ScopedEnv quick(test::gameBehaviourVariable, quickProbe.c_str());
      for (const Point& p : batch) {
        SCOPED_TRACE("kill after " + std::to_string(p.delay.count()) + " ms" +
                     (p.fresh ? " of a first install" : " of an update"));
#ifndef _WIN32
        waitForGamesUnder(p.root);
#endif
        checkStore(p.root, p.fresh ? "" : entryIn(p.root, v1), entryIn(p.root, v2),
                   gameID(v2.release));
        std::error_code ignored;
        fs::remove_all(test::u8path(p.root), ignored);
      }
    }
  }
  std::printf("kill points tried: %d, of which %d interrupted the update (full run %lld ms)\n",
              tried, killedMidway, static_cast<long long>(full.count()));
  // Most delays must land inside the run, or the kills prove nothing.
  EXPECT_GT(killedMidway, points / 4);
}

}  // namespace
}  // namespace tarro
