// Self-update inside the test process: the decision, staging through the
// update engine, the hand-off wait with scripted helpers, and the helper's
// checks, swap and recovery with a real launcher process as its parent.
#include "update/install/self_update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/fs.h"
#include "platform/process.h"
#include "support/fake_http.h"
#include "support/launcher_double.h"
#include "support/names.h"
#include "support/release_fixture.h"
#include "support/temp_dir.h"
#include "support/test_programs.h"
#include "update/install/store.h"
#include "update/release/crypto.h"

#ifdef _WIN32
#include <windows.h>

#include "base/wide.h"
#endif

namespace tarro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeHttpClient;
using test::FakeResponse;
using test::ReleaseFixture;
using test::TempDir;
using test::u8path;

// The release address given to the updater settings. The Staging tests answer requests through a
// fake client, so no server has to listen on this port.
constexpr const char* kChannel = "http://127.0.0.1:1/launcher/stable.json";
// The message startSelfHelper gives for a helper that exited, stayed silent or wrote an
// unacceptable handshake. A helper that could not be started at all must give a different one.
constexpr const char* notReady = "launcher update helper did not become ready";

// A null value removes the variable; an empty string would still be a value on POSIX. Changes
// reach child processes started afterwards, which is how the launcher double gets its script and
// its run log.
void setVariable(const std::string& name, const std::string* value) {
#ifdef _WIN32
  // The temporaries holding the wide strings live until the end of the full expression, so both
  // pointers stay valid for the call. Name and value must both be convertible, as the results are
  // dereferenced unchecked.
  SetEnvironmentVariableW(wide(name)->c_str(), value ? wide(*value)->c_str() : nullptr);
#else
  value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
#endif
}

// A variable of this process for one test; the processes it starts inherit it.
class ScopedEnv {
 public:
  // Takes the name by value and keeps it, because the destructor needs it again. The value is
  // handed on at once and not stored.
  ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    setVariable(name_, &value);
  }
  // Removes the variable and does not put back an earlier value. Two objects for the same name
  // must therefore not overlap: the inner one would leave the outer one's variable unset.
  ~ScopedEnv() { setVariable(name_, nullptr); }
  // A copy would remove the variable at its own end while the original still relied on it.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
};

// Written files are not runnable on POSIX until they are made so.
void writeProgram(const std::string& path, std::string_view bytes) {
  test::writeFile(u8path(path), bytes);
  // The owner bits are added to those the file already has, so nothing granted before is taken
  // away.
  fs::permissions(u8path(path), fs::perms::owner_all, fs::perm_options::add);
}

bool exists(const std::string& path) { return fs::exists(u8path(path)); }
std::string contents(const std::string& path) { return test::readFile(u8path(path)); }

// Polls until the predicate holds or the time is up; returns whether it held.
bool eventually(const std::function<bool()>& holds, std::chrono::seconds limit = 30s) {
  // The predicate is tried before the clock is looked at, so a condition that already holds
  // returns true without a sleep. The limit bounds the polling, not a predicate that itself
  // blocks.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// An install root in a folder with spaces and non-ASCII letters, the stand-in
// launcher's old build at the target and its new build as the release's
// launcher.
class SelfUpdate : public ::testing::Test {
 protected:
  // The initialisers build on one another: the paths need tmp, newBuild needs oldBuild, and
  // release needs newBuild for its digest. They run in the order the members are declared, so
  // moving a declaration can make one read a member that is not built yet. The text appended to
  // newBuild changes the digest, while the file still runs as the same program.
  SelfUpdate()
      : localAppData(tmp.str("Local Äpp Data")),
        root(joinPath(joinPath(localAppData, "TarroMerund"), "Launcher")),
        games(tmp.str("Games čítač")),
        target(joinPath(games, "TarroMerundLauncher.exe")),
        runs(tmp.path() / "launcher runs.jsonl"),
        oldBuild(contents(test::launcherDoubleBinary())),
        newBuild(oldBuild + "\nnew launcher build\n"),
        release(test::minimalGame(), newBuild),
        localAppDataVariable("LOCALAPPDATA", localAppData),
        runsVariable(test::launcherRunsVariable, test::u8string(runs)),
        keyVariable(test::trustKeyVariable, test::testKey().publicKeyHex) {
    writeProgram(target, oldBuild);
  }

  // The public key belongs to the key the fixture signs with, so release.envelope() verifies under
  // these settings and an envelope signed with another key does not.
  BuildSettings settings() const {
    return {kChannel, test::testKey().publicKeyHex, "1.0.10", "true"};
  }

  // The folder is named after the digest of the release's launcher. The helper compares the two,
  // so a staged copy in a folder with another name is refused.
  std::string stagingDir() const {
    return joinPath(joinPath(root, "self"), release.release.Launcher.SHA256);
  }

  // Lays the new build out as prepareSelf does; returns the staged path.
  std::string stage(const std::string& dir, const std::string& name = stagedLauncherName) {
    // Folder and file name are parameters so that the helper tests can place an otherwise valid
    // copy where it must be refused.
    std::string staged = joinPath(dir, name);
    writeProgram(staged, newBuild);
    test::writeFile(u8path(joinPath(dir, "release.json")), release.envelope());
    return staged;
  }
  std::string stage() { return stage(stagingDir()); }

  // The launcher the helper replaces, running from the target.
  Process startOldLauncher(std::chrono::milliseconds lingering) {
    // A real process is needed here: the helper checks that its parent runs the target executable
    // and then waits for that process to end. The lingering time has to outlast those first
    // checks, or the parent is already gone when it is looked up.
    ProcessOptions o;
    o.program = target;
    o.args = {"linger", std::to_string(lingering.count())};
    auto p = Process::start(o);
    EXPECT_TRUE(p.has_value()) << p.error().message();
    // EXPECT does not leave the function, so a failed start falls through to an empty Process
    // instead of dereferencing an error.
    return p ? std::move(*p) : Process();
  }

  // Another program, running.
  Process startStranger() {
    // Serves as a parent that is alive but does not run the target, which gets a helper as far as
    // the parent check and no further.
    ProcessOptions o;
    o.program = test::testProgramPath("process_child");
    o.args = {"sleep", "60000"};
    auto p = Process::start(o);
    EXPECT_TRUE(p.has_value()) << p.error().message();
    return p ? std::move(*p) : Process();
  }

  std::vector<test::LauncherRun> launcherRuns() const { return test::readLauncherRuns(runs); }

  // Waits for the launcher build with this content to have been started
  // from the target, in the target's folder, without arguments.
  void expectStartedFromTarget(const std::string& build) {
    // The start may be logged after applySelfAt has returned, hence the polling. ASSERT leaves
    // just this function; the calling test goes on.
    ASSERT_TRUE(eventually([&] { return !launcherRuns().empty(); })) << "no launcher started";
    auto all = launcherRuns();
    // Exactly one record is expected, so a test that loops must delete the run log before the next
    // round. The old launcher run with "linger" must not add a record either.
    ASSERT_EQ(all.size(), 1u);
    const auto& run = all[0];
    EXPECT_EQ(run.sha256, sha256Hex(build));
    // Compares the files themselves, not the spelling of their paths, which can differ between
    // what the process reports and what the test built.
    EXPECT_TRUE(fs::equivalent(u8path(run.image), u8path(target))) << run.image;
    EXPECT_TRUE(fs::equivalent(u8path(run.cwd), u8path(games))) << run.cwd;
    // A helper is started with "--apply-self" and more, so an empty list shows this was an
    // ordinary launcher start.
    EXPECT_TRUE(run.args.empty());
  }

  std::vector<std::string> handshakes() const {
    std::vector<std::string> out;
    // Iterating a folder that does not exist would throw, and several refusal cases create no
    // staging folder. No folder counts as no handshakes.
    if (!exists(stagingDir())) return out;
    for (auto& e : fs::directory_iterator(u8path(stagingDir()))) {
      std::string name = test::u8string(e.path().filename());
      if (name.starts_with("ready-")) out.push_back(name);
    }
    return out;
  }

  std::string selfFailed() const { return InstallLayout(root).selfFailedFile(); }

  // Declared first and so destroyed last: the folder goes after everything that holds a path into
  // it, and after the variables that point there have been removed.
  TempDir tmp;
  std::string localAppData, root, games, target;
  fs::path runs;
  std::string oldBuild, newBuild;
  ReleaseFixture release;
  ScopedEnv localAppDataVariable, runsVariable, keyVariable;
};

// ---- the decision ----------------------------------------------------------

TEST_F(SelfUpdate, DueOnlyForAnotherLauncherThatHasNotFailed) {
  const std::string sha = release.release.Launcher.SHA256;
  std::string upper = sha;
  // The cast to unsigned char matters because std::toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Row {
    const char* name;
    std::string running;                    // content of the running executable
    std::optional<std::string> failedFile;  // self-failed.json, when there is one
    bool due;
  };
  // Two conditions make an update due: the running file differs from the release's launcher, and
  // the record does not name this release's digest exactly. A record that cannot be read or has
  // another shape blocks nothing, so a damaged file cannot stop updates for good. The upper-case
  // digest counts as a different one, while an extra member such as "attempts" does not spoil a
  // matching record.
  const Row rows[] = {
      {"running the release's launcher", newBuild, std::nullopt, false},
      {"running the release's launcher, failed before", newBuild, "{\"sha256\": \"" + sha + "\"}",
       false},
      {"another launcher, nothing failed", oldBuild, std::nullopt, true},
      {"another launcher, this build failed", oldBuild, "{\n  \"sha256\": \"" + sha + "\"\n}\n",
       false},
      {"another launcher, another build failed", oldBuild,
       "{\"sha256\": \"" + std::string(64, 'a') + "\"}", true},
      {"failed digest in upper case", oldBuild, "{\"sha256\": \"" + upper + "\"}", true},
      {"member of another type beside it", oldBuild,
       "{\"attempts\": 2, \"sha256\": \"" + sha + "\"}", false},
      {"unreadable record", oldBuild, "{\"sha256\": ", true},
      {"record of another shape", oldBuild, "[\"" + sha + "\"]", true},
  };
  Updater u;
  u.Layout = InstallLayout(root);
  const std::string running = tmp.str("running launcher.exe");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::writeFile(u8path(running), row.running);
    // Without this, the record of one row would decide the next. Going from the second row to the
    // third, for example, the failed digest would still be there and turn the expected true into
    // false.
    fs::remove(u8path(selfFailed()));
    if (row.failedFile) test::writeFile(u8path(selfFailed()), *row.failedFile);
    EXPECT_EQ(selfUpdateDue(u.Layout, release.release, running), row.due);
  }
}

// ---- staging ---------------------------------------------------------------

class Staging : public SelfUpdate {
 protected:
  void SetUp() override {
    auto made = newUpdater(root, settings(), http);
    ASSERT_TRUE(made.has_value()) << made.error().message();
    u = *made;
    // The callback stores into this fixture, so the updater must not report after the fixture has
    // ended.
    u.Reports.Notify = [this](const Progress& p) { reports.push_back(p); };
    // If no address can be formed, "?" stands in; the fake then serves nothing at the real address
    // and the download tests fail instead of dereferencing an error.
    launcherURL = u.Source.assetURL(release.release.Launcher).value_or("?");
  }

  std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
  Updater u;
  std::string launcherURL;
  std::vector<Progress> reports;
};

TEST_F(Staging, DownloadsTheLauncherAndKeepsTheManifestBeside) {
  http->serve(launcherURL, FakeResponse{.body = newBuild});
  const std::string manifest = release.envelope();
  auto staged = prepareSelf(u.fetcher(), u.Layout, u.Reports, manifest, release.release);
  ASSERT_TRUE(staged.has_value()) << staged.error().message();
  // The file name is spelled out here instead of using stagedLauncherName, so a change of that
  // constant shows up as a failure.
  EXPECT_EQ(*staged, joinPath(stagingDir(), "TarroMerundLauncher.exe"));
  EXPECT_EQ(contents(*staged), newBuild);
  EXPECT_EQ(contents(joinPath(stagingDir(), "release.json")), manifest);
  ASSERT_FALSE(reports.empty());
  for (const Progress& p : reports) {
    EXPECT_EQ(p.Phase, Phase::downloading);
    // The total is the size of the launcher alone; the manifest written beside it is not part of
    // the progress.
    EXPECT_EQ(p.Total, static_cast<int64_t>(newBuild.size()));
  }
  EXPECT_EQ(reports.back().Done, static_cast<int64_t>(newBuild.size()));
}

TEST_F(Staging, IntactStagedCopyIsNotDownloadedAgain) {
  const std::string staged = stage();
  // The staged launcher is intact but the manifest beside it is out of date. The first must be
  // reused without a request, the second replaced, since the helper reads its manifest from this
  // folder.
  test::writeFile(u8path(joinPath(stagingDir(), "release.json")), "older manifest");
  auto again = prepareSelf(u.fetcher(), u.Layout, u.Reports, release.envelope(), release.release);
  ASSERT_TRUE(again.has_value()) << again.error().message();
  EXPECT_EQ(*again, staged);
  EXPECT_TRUE(http->requests().empty());
  EXPECT_EQ(contents(joinPath(stagingDir(), "release.json")), release.envelope());
}

TEST_F(Staging, FailuresAreReturnedUnchanged) {
  struct Row {
    const char* name;
    FakeResponse response;
    std::string error;
  };
  std::string damaged = newBuild;
  // Flipping one bit keeps the length the same, so the size gives nothing away and the checksum
  // has to catch it.
  damaged[damaged.size() / 2] ^= 1;
  const Row rows[] = {
      {"asset missing", {.status = 404}, "download response mismatch"},
      {"damaged asset", {.body = damaged}, "download checksum mismatch"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    http->serve(launcherURL, row.response);
    auto staged =
        prepareSelf(u.fetcher(), u.Layout, u.Reports, release.envelope(), release.release);
    ASSERT_FALSE(staged.has_value());
    EXPECT_EQ(staged.error().message(), row.error);
    // Neither file may remain after a failed download, since a later run treats an intact staged
    // copy as finished.
    EXPECT_FALSE(exists(joinPath(stagingDir(), stagedLauncherName)));
    EXPECT_FALSE(exists(joinPath(stagingDir(), "release.json")));
  }

  SCOPED_TRACE("manifest cannot be written");
  // An intact copy is laid out first so that prepareSelf needs no download; the fake still answers
  // with the damaged asset from the last row. Writing the manifest is then the step that can fail.
  stage();
  fs::remove(u8path(joinPath(stagingDir(), "release.json")));
  // A folder with something in it sits under the manifest's name, so a file can be neither written
  // nor renamed there.
  fs::create_directories(u8path(joinPath(joinPath(stagingDir(), "release.json"), "taken")));
  auto staged = prepareSelf(u.fetcher(), u.Layout, u.Reports, release.envelope(), release.release);
  ASSERT_FALSE(staged.has_value());
  EXPECT_NE(staged.error().systemCode(), 0) << staged.error().message();
}

// ---- the hand-off wait -----------------------------------------------------

// The launcher side of the hand-off against scripted helpers: this test
// process is the launcher.
TEST_F(SelfUpdate, HandOffWaitsForItsOwnHandshakeOnly) {
  // This process plays the launcher, so its id is what the helper gets as parent and what the
  // handshake file is named after.
  const std::string own = std::to_string(currentProcessId());
  struct Row {
    const char* name;
    const char* script;
    bool staleHandshake;  // a handshake for our id is already there
    bool ready;
  };
  const Row rows[] = {
      {"helper answers", "ready", false, true},
      {"helper exits at once", "exit", false, false},
      {"stale handshake of an earlier helper", "exit", true, false},
      {"handshake for another launcher", "other", false, false},
      {"handshake with the id as text", "text", false, false},
      {"helper never answers", "silent", false, false},
  };
  // One staged copy serves all rows; the script variable alone changes how the helper behaves.
  const std::string staged = stage();
  const std::string handshake = joinPath(stagingDir(), "ready-" + own + ".json");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(runs);
    ScopedEnv script(test::helperScriptVariable, row.script);
    // This content is well formed and carries the right id, so nothing in it tells it from a real
    // answer. The row passes if the wait discards what was there before the helper started: the
    // "exit" helper then leaves no handshake and the result is not ready.
    if (row.staleHandshake) test::writeFile(u8path(handshake), "{\"parent\": " + own + "}");
    // The row that should succeed gets a generous 20 seconds for slow machines, while the failing
    // ones get 2, which keeps the test short when the silent helper uses up its whole limit.
    auto helper = detail::startSelfHelper(staged, target, row.ready ? 20s : 2s);
    EXPECT_FALSE(exists(handshake)) << "the handshake file outlived the wait";
    if (!row.ready) {
      ASSERT_FALSE(helper.has_value());
      EXPECT_EQ(helper.error().message(), notReady);
      // A helper still running at the deadline is killed.
      for (const auto& run : launcherRuns()) EXPECT_FALSE(processPath(run.pid).has_value());
      continue;
    }
    ASSERT_TRUE(helper.has_value()) << helper.error().message();
    auto all = launcherRuns();
    ASSERT_EQ(all.size(), 1u);
    // The returned value is the helper's process id, checked against the one the helper logged
    // about itself.
    EXPECT_EQ(all[0].pid, *helper);
    const std::vector<std::string> args{"--apply-self", own, "--target", target};
    EXPECT_EQ(all[0].args, args);
    // The helper runs in this process's working folder, not in the staging folder.
    EXPECT_TRUE(fs::equivalent(u8path(all[0].cwd), fs::current_path()));
    // Handed over, not killed: the helper is still there to do its work.
    EXPECT_TRUE(processPath(*helper).has_value());
  }
}

// The player closes the launcher while it waits for the helper: the wait
// ends with the cancellation and the helper goes with it, before it could
// swap the executable and start a launcher nobody asked for.
TEST_F(SelfUpdate, ClosingDuringTheHandOffWaitEndsTheHelper) {
  const std::string staged = stage();
  ScopedEnv script(test::helperScriptVariable, "silent");
  Context closing;
  // Cancels once the helper has logged its start, so the wait is under way with a live helper. The
  // result of the polling is ignored on purpose: if no helper shows up within 30 seconds the
  // cancel still comes, and the test need not sit out the 120.
  std::thread player([&] {
    (void)eventually([&] { return !launcherRuns().empty(); });
    closing.cancel();
  });
  // Far beyond the cancel: a wait that ignored it would end as "not ready".
  auto helper = detail::startSelfHelper(staged, target, 120s, closing);
  // Joined before the first ASSERT, because leaving the test with a joinable thread would
  // terminate the whole process.
  player.join();
  ASSERT_FALSE(helper.has_value());
  EXPECT_EQ(helper.error().kind(), ErrorKind::canceled) << helper.error().message();
  auto all = launcherRuns();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_FALSE(processPath(all[0].pid).has_value()) << "the helper still runs";
  EXPECT_FALSE(
      exists(joinPath(stagingDir(), "ready-" + std::to_string(currentProcessId()) + ".json")));
}

TEST_F(SelfUpdate, HelperThatCannotStartIsTheStartError) {
  // Nothing has been staged, so this path names no file and the start itself fails. The error must
  // carry the system's code and not be reported as a helper that did not answer.
  const std::string missing = joinPath(stagingDir(), stagedLauncherName);
  Error e = startSelf(missing, target, 2s);
  ASSERT_TRUE(e);
  EXPECT_NE(e.message(), notReady);
  EXPECT_NE(e.systemCode(), 0) << e.message();
}

// ---- the helper --------------------------------------------------------------

// Every check refuses before anything is written or started.
TEST_F(SelfUpdate, HelperChecksRefuseWithoutTouchingAnything) {
  Process stranger = startStranger();
  Process ended = startStranger();
  // kill returns an error, so false means it worked. The wait that follows matters on POSIX, where
  // a killed child keeps its process entry until its parent has collected it.
  ASSERT_FALSE(ended.kill());
  ASSERT_TRUE(ended.wait(Context()).has_value());
  const std::string sha = release.release.Launcher.SHA256;

  struct Row {
    const char* name;
    // Prepares the case; returns the helper's own path.
    std::function<std::string()> setUp;
    std::string target;
    int64_t parent;
    std::string error;  // empty: a system error
  };
#ifdef _WIN32
  // These targets need not exist: the rows using them end at the target's name or at the parent
  // check, before the target file is needed.
  const std::string drive = "C:\\Games\\";
#else
  const std::string drive = "/games/";
#endif
  const std::string wrongKey = std::string(32, '\x07');
  // The checks run in a fixed order and the first that fails gives the message, so each row has to
  // pass those before the one it is about. The row with other letter case uses this on purpose:
  // its bad target produces "invalid launcher target", which shows that the staging checks
  // accepted the path.
  const std::vector<Row> rows = {
      {"no LOCALAPPDATA",
       [&] {
         // The loop sets the variable again right after the helper call, so the later rows run
         // with it.
         setVariable("LOCALAPPDATA", nullptr);
         return stage();
       },
       target, stranger.pid(), "LOCALAPPDATA is unavailable"},
      {"no manifest beside the helper",
       [&] {
         std::string staged = stage();
         fs::remove(u8path(joinPath(stagingDir(), "release.json")));
         return staged;
       },
       target, stranger.pid(), ""},
      {"manifest signed with another key",
       [&] {
         std::string staged = stage();
         test::writeFile(u8path(joinPath(stagingDir(), "release.json")),
                         test::signEnvelope(release.payload(), wrongKey));
         return staged;
       },
       target, stranger.pid(), "invalid release signature"},
      {"helper outside the install root",
       [&] { return stage(joinPath(tmp.str("elsewhere"), sha)); }, target, stranger.pid(),
       "invalid staged self update"},
      {"helper in the folder of another digest",
       [&] { return stage(joinPath(joinPath(root, "self"), std::string(64, 'b'))); }, target,
       stranger.pid(), "invalid staged self update"},
      {"helper under another name", [&] { return stage(stagingDir(), "TarroMerundLauncher2.exe"); },
       target, stranger.pid(), "invalid staged self update"},
      {"helper file altered",
       [&] {
         std::string staged = stage();
         // One extra byte changes the digest while place, name and manifest stay right.
         test::writeFile(u8path(staged), newBuild + "x");
         return staged;
       },
       target, stranger.pid(), "invalid staged self update"},
      // Past the staging checks: the path differs only in letter case.
      {"helper path in other letter case",
       [&] { return stage(joinPath(joinPath(root, "SELF"), sha), "tarroMerundLauncher.EXE"); },
       drive + "launcher", stranger.pid(), "invalid launcher target"},
      {"target without extension", [&] { return stage(); }, drive + "launcher", stranger.pid(),
       "invalid launcher target"},
      {"target with another extension", [&] { return stage(); }, drive + "launcher.exe.bak",
       stranger.pid(), "invalid launcher target"},
      {"dot only in a folder name", [&] { return stage(); }, drive + "v1.exe/launcher",
       stranger.pid(), "invalid launcher target"},
      {"target named like a device", [&] { return stage(); }, drive + "CON.exe", stranger.pid(),
       "invalid launcher target"},
      {"target with a percent sign", [&] { return stage(); }, drive + "launch%er.exe",
       stranger.pid(), "invalid launcher target"},
#ifdef _WIN32
      {"target on a share", [&] { return stage(); }, "\\\\server\\share\\TarroMerundLauncher.exe",
       stranger.pid(), "invalid launcher target"},
      {"target as a device path", [&] { return stage(); },
       "\\\\?\\C:\\Games\\TarroMerundLauncher.exe", stranger.pid(), "invalid launcher target"},
#endif
      // Past the target checks: the parent is looked at.
      {"upper-case extension, parent runs another program", [&] { return stage(); },
       drive + "Launcher.EXE", stranger.pid(), "self-update parent mismatch"},
      {"relative target, parent runs another program", [&] { return stage(); }, "Launcher.exe",
       stranger.pid(), "self-update parent mismatch"},
      {"parent has ended", [&] { return stage(); }, target, ended.pid(), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Files staged by an earlier row would otherwise remain beside those of the next and could
    // hide a missing one.
    fs::remove_all(u8path(joinPath(root, "self")));
    fs::remove_all(tmp.path() / "elsewhere");
    std::string self = row.setUp();
    Error e = applySelfAt(self, row.parent, row.target, settings());
    // Put back before the assertions, so that the first row's removal does not reach the next.
    setVariable("LOCALAPPDATA", &localAppData);
    ASSERT_TRUE(e);
    if (row.error.empty()) {
      EXPECT_NE(e.systemCode(), 0) << e.message();
    } else {
      EXPECT_EQ(e.message(), row.error);
    }
    // No handshake may appear, because it is the signal on which the launcher exits; a refusing
    // helper must leave it running.
    EXPECT_TRUE(handshakes().empty());
    EXPECT_FALSE(exists(selfFailed()));
    EXPECT_EQ(contents(target), oldBuild);
    EXPECT_FALSE(exists(target + ".incoming"));
    EXPECT_FALSE(exists(target + ".previous"));
  }
  EXPECT_TRUE(launcherRuns().empty());
}

TEST_F(SelfUpdate, LauncherThatDoesNotCloseLeavesEverything) {
  const std::string staged = stage();
  // The launcher lingers for 60 seconds against an exit limit of 1, so the helper is certain to
  // give up first.
  Process launcher = startOldLauncher(60s);
  detail::ApplyOptions options;
  options.exitLimit = 1s;
  Error e = detail::applySelfAt(staged, launcher.pid(), target, settings(), options);
  EXPECT_EQ(e.message(), "launcher did not close");
  // The handshake is there because it is written before the wait for the launcher's exit. Its
  // presence shows that the checks passed and that the wait was what failed.
  EXPECT_EQ(handshakes(),
            std::vector<std::string>{"ready-" + std::to_string(launcher.pid()) + ".json"});
  EXPECT_EQ(contents(target), oldBuild);
  // A launcher that stays open says nothing against the new build. Without a failure record the
  // same release stays due.
  EXPECT_FALSE(exists(selfFailed()));
  EXPECT_FALSE(exists(target + ".previous"));
}

TEST_F(SelfUpdate, SwapsOnceTheLauncherHasClosedAndStartsTheNewOne) {
  const std::string staged = stage();
  // Leftovers of an earlier attempt do not get in the way.
  test::writeFile(u8path(target + ".incoming"), "half a copy");
  test::writeFile(u8path(target + ".previous"), "an older launcher");
  Process launcher = startOldLauncher(1500ms);
  Error e = applySelfAt(staged, launcher.pid(), target, settings());
  ASSERT_FALSE(e) << e.message();
  // In this test nobody plays the launcher's waiting side, which removes the handshake, so the
  // file is still there to be read.
  EXPECT_EQ(contents(joinPath(stagingDir(), "ready-" + std::to_string(launcher.pid()) + ".json")),
            "{\n  \"parent\": " + std::to_string(launcher.pid()) + "\n}\n");
  // Exit status 0 means the old launcher ended by itself after lingering and was not killed by the
  // helper.
  EXPECT_EQ(launcher.wait(Context()).value_or(-1), 0);
  EXPECT_EQ(contents(target), newBuild);
  // The "an older launcher" content has been overwritten: one earlier build is kept, the one just
  // replaced.
  EXPECT_EQ(contents(target + ".previous"), oldBuild);
  EXPECT_FALSE(exists(target + ".incoming"));
  EXPECT_FALSE(exists(selfFailed()));
  expectStartedFromTarget(newBuild);
}

// A launcher delivered under a release key the root certified replaces the
// old one, and the new launcher starts with the generation and the release
// key sequence the old one recorded: a retired key stays retired.
TEST_F(SelfUpdate, DelegatedReleaseSwapsAndKeepsTheRecordedSequence) {
  auto releaseKey = ed25519Generate();
  ASSERT_TRUE(releaseKey);
  const std::string staged = stage();
  // Replaces the manifest that stage() wrote. The payload is unchanged, so the digest still fits
  // the folder name; what differs is the signing key. The 3 equals the Sequence recorded below.
  test::writeFile(u8path(joinPath(stagingDir(), "release.json")),
                  test::delegatedEnvelope(release.payload(), releaseKey->seed, 3));
  InstallState recorded;
  recorded.Generation = 4;
  recorded.Sequence = 3;
  ASSERT_FALSE(writeState(InstallLayout(root), recorded));
  // Kept as raw text, so the comparison at the end also catches a rewrite that changes nothing but
  // the layout.
  const std::string stateBefore = contents(joinPath(root, "state.json"));
  Process launcher = startOldLauncher(1500ms);
  Error e = applySelfAt(staged, launcher.pid(), target, settings());
  ASSERT_FALSE(e) << e.message();
  EXPECT_EQ(launcher.wait(Context()).value_or(-1), 0);
  EXPECT_EQ(contents(target), newBuild);
  expectStartedFromTarget(newBuild);
  EXPECT_EQ(contents(joinPath(root, "state.json")), stateBefore);
  EXPECT_EQ(readState(InstallLayout(root)).Sequence, 3);
}

// A failure once the launcher has gone: the old executable comes back when it
// can, the new build is recorded as failed, and the launcher at the target
// starts again. The target is never left empty.
TEST_F(SelfUpdate, FailedSwapRestoresTheOldLauncher) {
  using detail::SelfStep;
  struct Row {
    const char* name;
    std::vector<SelfStep> failing;
    bool newAtTarget;   // else the old build is back at the target
    bool previousKept;  // the old build stays as ".previous"
  };
  // Where a failing restore leads depends on how far the swap got. After a failed move into place
  // the old build is still expected at the target, with no ".previous" left. After a failed start
  // the new build already sits there, so it stays and the old one remains as ".previous".
  const Row rows[] = {
      {"copy", {SelfStep::copy}, false, false},
      {"keeping the old build", {SelfStep::keepPrevious}, false, false},
      {"move into place", {SelfStep::moveIntoPlace}, false, false},
      {"move into place, restore failing too",
       {SelfStep::moveIntoPlace, SelfStep::restore},
       false,
       false},
      {"start", {SelfStep::start}, false, false},
      // The old build cannot come back: the new one stays rather than none.
      {"start and move back", {SelfStep::start, SelfStep::restore}, true, true},
  };
  // Staged once for all rows, so the swap must copy from the staged file and leave it where it is.
  const std::string staged = stage();
  const std::string record = "{\n  \"sha256\": \"" + release.release.Launcher.SHA256 + "\"\n}\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(runs);
    fs::remove(u8path(selfFailed()));
    fs::remove(u8path(target + ".previous"));
    // The last row can leave the new build at the target, so the old one is written afresh before
    // a launcher is started from it.
    writeProgram(target, oldBuild);
    Process launcher = startOldLauncher(200ms);
    detail::ApplyOptions options;
    // Asked with the step as its argument. A non-empty error makes that step fail, an empty one
    // lets it go ahead, so a row can break the swap and its recovery together.
    options.fault = [&](SelfStep step) {
      return std::find(row.failing.begin(), row.failing.end(), step) != row.failing.end()
                 ? Error("injected")
                 : Error();
    };
    Error e = detail::applySelfAt(staged, launcher.pid(), target, settings(), options);
    // The original failure is returned even where the recovery succeeded, so the caller can tell
    // that no update took place.
    EXPECT_EQ(e.message(), "injected");
    EXPECT_EQ(launcher.wait(Context()).value_or(-1), 0);
    EXPECT_EQ(contents(selfFailed()), record);
    EXPECT_FALSE(exists(target + ".incoming"));
    EXPECT_EQ(exists(target + ".previous"), row.previousKept);
    if (row.previousKept) {
      EXPECT_EQ(contents(target + ".previous"), oldBuild);
    }
    const std::string& there = row.newAtTarget ? newBuild : oldBuild;
    EXPECT_EQ(contents(target), there);
    // A launcher start is expected in the "start" rows too, so the injected failure of that step
    // must not hold back the start made during recovery.
    expectStartedFromTarget(there);
  }
}

}  // namespace
}  // namespace tarro
