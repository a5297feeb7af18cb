// The update run end to end: a real Updater against the local release server,
// the worker's thread, and what the shared UI state shows afterwards.
#include "ui/update_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"
#include "support/names.h"
#include "support/release_fixture.h"
#include "support/release_server.h"
#include "support/substitute_game.h"
#include "support/temp_dir.h"
#include "support/ui_states.h"
#include "ui/controls.h"
#include "ui/error_log.h"
#include "ui/news_cache.h"
#include "ui/play_task.h"
#include "ui/strings.h"
#include "ui/ui_state.h"
#include "update/install/self_update.h"
#include "update/install/store.h"
#include "update/run/play.h"

namespace tarro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReleaseFile;
using test::ReleaseFixture;
using test::ServerRule;

// A hang check, not a speed target: runs end in well under a second.
constexpr auto kRunLimit = 120s;
const std::string kDeadURL = "http://127.0.0.1:1/launcher/stable.json";
const std::string kManifestPath = "/launcher/stable.json";

std::vector<ReleaseFile> game(const std::string& tag) {
  return {{"TarroMerund.exe", "exe " + tag}, {"tarromerund.pck", "pck " + tag}};
}

ReleaseNews newsWith(const std::string& title) {
  ReleaseNews n;
  n["en"] = {{title, "What changed."}, {"Second item", ""}};
  n["sk"] = {{title + " (sk)", "Čo sa zmenilo."}};
  return n;
}

ReleaseFixture release(const std::string& version, int64_t generation,
                       std::optional<ReleaseNews> news = std::nullopt) {
  ReleaseFixture f(game(version), "launcher " + version, generation, version);
  f.release.News = std::move(news);
  return f;
}

// install-id.json as the launcher writes it.
struct InstallIDFile {
  std::string ID;
  template <class V>
  void fields(V& v) {
    v("id", ID);
  }
};

// Where a run leaves the state once busy is clear.
uiState waitForRun() {
  auto limit = std::chrono::steady_clock::now() + kRunLimit;
  for (;;) {
    uiState s = snapshot();
    if (!s.busy) return s;
    if (std::chrono::steady_clock::now() > limit) {
      ADD_FAILURE() << "the update run did not finish";
      return s;
    }
    std::this_thread::sleep_for(10ms);
  }
}

void resetState() { test::resetSharedState("en"); }

// The self-update never applies unless a test says so.
WorkerHooks withoutSelfUpdate() {
  WorkerHooks hooks = defaultWorkerHooks();
  hooks.selfUpdateDue = [](const Updater&, const Release&, const std::string&) { return false; };
  return hooks;
}

// A log line without its time stamp (the stamp's own rules are error_log's)
// and without the seconds at its end, which depend on the machine.
std::string withoutTime(const std::string& line) {
  std::string text = line.substr(line.find(' ') + 1);
  const size_t last = text.rfind(" | ");
  return last != std::string::npos && text.ends_with(" s") ? text.substr(0, last) : text;
}

fs::path madeDir(const fs::path& p) {
  fs::create_directories(p);
  return p;
}

class UpdateRun : public ::testing::Test {
 protected:
  void SetUp() override {
    resetState();
    useRoot("Launcher root");
    setLogLauncher("1.0.10");
  }

  void TearDown() override {
    finishRun();
    resetState();
    setLogLauncher("");
    setLogGames("", "");
  }

  void finishRun() {
    worker->workerCancel();
    EXPECT_TRUE(waitForWorker(kRunLimit));
  }

  // The next runs take these hooks (the worker's are set when it is made).
  void useHooks(WorkerHooks hooks) {
    finishRun();
    worker.emplace(std::move(hooks));
  }

  // A fresh install root for the next runs.
  void useRoot(const std::string& name) { root = tmp.str(name); }

  Updater make(const std::string& url) {
    BuildSettings settings{url, test::testKey().publicKeyHex, "1.0.10", "true"};
    auto made = newUpdater(root, settings);
    if (!made) {
      ADD_FAILURE() << made.error().message();
      return {};
    }
    made->Probe = nullptr;  // the fixture's executables are text
    made->Reports.Notify = applyProgress;
    return *made;
  }

  // The window mode's Updater, fetching from `url`.
  void useUpdater(const std::string& url) { updater = make(url); }

  std::string manifestURL() const { return server.url(kManifestPath); }

  // A verified build found at start, installed before the run.
  void preinstall(const ReleaseFixture& f) {
    f.writeTree(serverRoot);
    Updater setup = make(manifestURL());
    auto manifest = setup.fetchManifest(Context());
    ASSERT_TRUE(manifest) << manifest.error().message();
    auto entry = setup.install(Context(), manifest->bytes, manifest->release);
    ASSERT_TRUE(entry) << entry.error().message();
  }

  uiState run() {
    EXPECT_TRUE(worker->checkUpdate(updater));
    return waitForRun();
  }

  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    auto text = readFile(joinPath(root, logFileName));
    if (!text) return lines;
    size_t start = 0;
    for (size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text->substr(start, end - start));
    }
    return lines;
  }

  size_t manifestRequests() const { return server.requests(kManifestPath).size(); }

  test::TempDir tmp;
  fs::path serverRoot = madeDir(tmp.path() / "server");
  test::ReleaseServer server{serverRoot};
  std::string root;
  Updater updater;
  std::optional<UpdateWorker> worker{std::in_place, withoutSelfUpdate()};
};

TEST_F(UpdateRun, GoodUpdateIsReadyWithTheNewVersionAndItsNews) {
  ReleaseFixture v1 = release("1.0.0", 1, newsWith("Winter rockets"));
  v1.writeTree(serverRoot);
  useUpdater(manifestURL());

  ASSERT_TRUE(worker->checkUpdate(updater));
  uiState s = waitForRun();
  EXPECT_EQ(s.phase(), Phase::ready);
  EXPECT_TRUE(s.ready);
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.reason, std::nullopt);
  EXPECT_EQ(s.version, "1.0.0");
  EXPECT_EQ(s.target, "1.0.0");
  EXPECT_NE(s.checkedAt, TimePoint{});
  ASSERT_TRUE(s.news);
  EXPECT_EQ((*s.news)["en"][0].Title, "Winter rockets");
  EXPECT_EQ(s.newsVersion, "1.0.0");
  auto cached = readNewsCache(root);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->Version, "1.0.0");
  EXPECT_EQ(json::encodeCompact(*cached->News), json::encodeCompact(*v1.release.News));
  EXPECT_TRUE(updater.current());
  // One line for the install: every byte came over the line.
  int64_t v1Bytes = 0;
  for (const Asset& a : v1.release.Game.Files) v1Bytes += a.Size;
  ASSERT_EQ(logLines().size(), 1u);
  EXPECT_EQ(withoutTime(logLines()[0]),
            "installed | launcher 1.0.10 | game none -> 1.0.0 | fetched " +
                std::to_string(v1Bytes) + " bytes, copied 0 bytes, patched 0 bytes")
      << logLines()[0];

  // The next release replaces the build, its version and its news.
  finishRun();
  ReleaseFixture v2 = release("2.0.0", 2, newsWith("New Year fireworks"));
  v2.writeTree(serverRoot);
  s = run();
  EXPECT_EQ(s.phase(), Phase::ready);
  EXPECT_EQ(s.version, "2.0.0");
  ASSERT_TRUE(s.news);
  EXPECT_EQ((*s.news)["en"][0].Title, "New Year fireworks");
  EXPECT_EQ(readNewsCache(root)->Version, "2.0.0");
  EXPECT_EQ(updater.installedVersion(), "2.0.0");
  // The files the two builds share are copied, the others fetched.
  int64_t fetched = 0, copied = 0;
  for (const Asset& a : v2.release.Game.Files) {
    const bool same =
        std::any_of(v1.release.Game.Files.begin(), v1.release.Game.Files.end(),
                    [&](const Asset& b) { return b.Path == a.Path && b.SHA256 == a.SHA256; });
    (same ? copied : fetched) += a.Size;
  }
  ASSERT_EQ(logLines().size(), 2u);
  EXPECT_EQ(withoutTime(logLines()[1]),
            "installed | launcher 1.0.10 | game 1.0.0 -> 2.0.0 | fetched " +
                std::to_string(fetched) + " bytes, copied " + std::to_string(copied) +
                " bytes, patched 0 bytes")
      << logLines()[1];
  // A run that finds the build current installs nothing, and says nothing.
  finishRun();
  EXPECT_EQ(run().phase(), Phase::ready);
  EXPECT_EQ(logLines().size(), 2u);
}

TEST_F(UpdateRun, FailuresPublishPhaseReasonAndReadiness) {
  enum class Fault { offline, serverError, corruptDownload, expiredManifest };
  struct Case {
    std::string name;
    bool installed;  // a verified 1.0.0 is there at start
    Fault fault;
    Phase phase;
    Reason reason;
    bool ready;
    std::string version, target;
    std::string logged;  // the line's versions (the request follows from the fault)
  };
  const std::vector<Case> cases = {
      {"offline, nothing installed", false, Fault::offline, Phase::error, Reason::net, false, "",
       "", " | launcher 1.0.10"},
      {"offline with a build", true, Fault::offline, Phase::offline, Reason::net, true, "1.0.0", "",
       " | launcher 1.0.10 | game 1.0.0 -> ?"},
      {"server error with a build", true, Fault::serverError, Phase::fallback, Reason::server, true,
       "1.0.0", "", " | launcher 1.0.10 | game 1.0.0 -> ?"},
      // Out of date on the server: the installed build still plays.
      {"expired manifest with a build", true, Fault::expiredManifest, Phase::fallback,
       Reason::expired, true, "1.0.0", "", " | launcher 1.0.10 | game 1.0.0 -> ?"},
      {"expired manifest, nothing installed", false, Fault::expiredManifest, Phase::error,
       Reason::expired, false, "", "", " | launcher 1.0.10"},
      // The transaction failed, so nothing is known to be startable any more,
      // even though the older build is still there.
      {"failed install after a good fetch, older build", true, Fault::corruptDownload, Phase::error,
       Reason::integrity, false, "1.0.0", "2.0.0", " | launcher 1.0.10 | game 1.0.0 -> 2.0.0"},
      {"failed install, nothing installed", false, Fault::corruptDownload, Phase::error,
       Reason::integrity, false, "", "2.0.0", " | launcher 1.0.10 | game none -> 2.0.0"},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetState();
    server.clearRules();
    useRoot("row " + std::to_string(++row));
    if (c.installed) preinstall(release("1.0.0", 1));

    ReleaseFixture v2 = release("2.0.0", 2);
    if (c.fault == Fault::expiredManifest) v2.release.Expires = "2020-01-01T00:00:00Z";
    v2.writeTree(serverRoot);
    std::string request;  // what the line names after the versions
    switch (c.fault) {
      case Fault::offline:
        useUpdater(kDeadURL);
        request = " | request 127.0.0.1:1/launcher/stable.json";
        break;
      case Fault::serverError:
        server.rule(kManifestPath, {.Status = 500, .Body = "maintenance"});
        useUpdater(manifestURL());
        request = " | request " + manifestURL().substr(std::string("http://").size());
        break;
      case Fault::expiredManifest:
        useUpdater(manifestURL());
        request = " | request " + manifestURL().substr(std::string("http://").size());
        break;
      case Fault::corruptDownload: {
        const Asset& pck = v2.release.Game.Files[1];
        server.rule("/launcher/" + pck.URL, {.Corrupt = 3});
        useUpdater(manifestURL());
        const std::string size = std::to_string(pck.Size);
        request = " | request " +
                  server.url("/launcher/" + pck.URL).substr(std::string("http://").size()) + " | " +
                  size + " of " + size + " bytes";
        break;
      }
    }

    uiState s = run();
    EXPECT_EQ(s.phase(), c.phase);
    EXPECT_EQ(s.reason, c.reason);
    EXPECT_EQ(s.ready, c.ready);
    EXPECT_EQ(s.version, c.version);
    EXPECT_EQ(s.target, c.target);
    EXPECT_EQ(s.checkedAt != TimePoint{}, !c.target.empty());
    EXPECT_FALSE(s.busy);
    // Logged once, as the run's one failure, with what support asks about
    // after the text the reason came from.
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(c.logged + request)) << lines[0];
    finishRun();
  }
}

TEST_F(UpdateRun, ReleaseWithoutNewsKeepsTheCachedNews) {
  ASSERT_FALSE(writeNewsCache(root, newsWith("Advent calendar"), "0.9.0"));
  const std::string before = readFile(joinPath(root, newsFileName)).value_or("");
  loadNewsCache(root);
  release("1.0.0", 1).writeTree(serverRoot);
  useUpdater(manifestURL());

  uiState s = run();
  EXPECT_EQ(s.phase(), Phase::ready);
  ASSERT_TRUE(s.news);
  EXPECT_EQ((*s.news)["en"][0].Title, "Advent calendar");
  EXPECT_EQ(s.newsVersion, "0.9.0");
  EXPECT_EQ(readFile(joinPath(root, newsFileName)).value_or(""), before);
}

TEST(NewsCache, OnlyValidNewsAreShownAtStart) {
  const std::string title121(121, 't');
  const std::string text241(241, 'x');
  struct Case {
    std::string name;
    std::optional<std::string> file;  // news.json; none: no file
    bool shown;
  };
  auto item = [](const std::string& title, const std::string& text = "") {
    return R"({"title":")" + title + R"(","text":")" + text + R"("})";
  };
  const std::vector<Case> cases = {
      {"valid", R"({"news":{"en":[)" + item("Winter rockets") + R"(],"sk":[]},"version":"1.2.0"})",
       true},
      {"names in any case",
       R"({"NEWS":{"EN":[)" + item("Winter rockets") + R"(]},"Version":"1.2.0"})", true},
      {"no file", std::nullopt, false},
      {"empty English list",
       R"({"news":{"en":[],"sk":[)" + item("Zimné rakety") + R"(]},"version":"1.2.0"})", false},
      {"no news member", R"({"version":"1.2.0"})", false},
      {"six items",
       R"({"news":{"en":[)" + item("1") + "," + item("2") + "," + item("3") + "," + item("4") +
           "," + item("5") + "," + item("6") + R"(]},"version":"1"})",
       false},
      {"empty title", R"({"news":{"en":[)" + item("") + R"(]},"version":"1"})", false},
      {"title of 121 characters", R"({"news":{"en":[)" + item(title121) + R"(]},"version":"1"})",
       false},
      {"text of 241 characters", R"({"news":{"en":[)" + item("t", text241) + R"(]},"version":"1"})",
       false},
      {"not JSON", "news", false},
      {"version of the wrong type", R"({"news":{"en":[)" + item("t") + R"(]},"version":7})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    if (c.file) test::writeFile(tmp.path() / newsFileName, *c.file);
    resetState();
    loadNewsCache(tmp.str());
    uiState s = snapshot();
    EXPECT_EQ(s.news != nullptr, c.shown);
    if (c.shown) {
      EXPECT_EQ(s.newsVersion, "1.2.0");
      EXPECT_EQ(s.newsItems(), std::vector<std::string>{"Winter rockets"});
    } else {
      EXPECT_EQ(s.newsVersion, "");
    }
  }
  resetState();
}

// A game an earlier launcher started runs from the active build, holds its
// pack open (without sharing, on Windows) and has changed its own
// executable. The launcher started now reads nothing of that build and
// writes nothing to state.json: a check would find the build changed and
// make the previous one active under the running game. Once the game has
// gone, the full run checks the build and repairs it.
TEST_F(UpdateRun, GameFoundRunningIsLeftAloneUntilItEnds) {
  preinstall(release("1.0.0", 1));
  preinstall(release("2.0.0", 2));
  useUpdater(manifestURL());
  std::mutex reportsMutex;
  std::vector<Phase> phases;
  updater.Reports.Notify = [&](const Progress& p) {
    {
      std::lock_guard lock(reportsMutex);
      phases.push_back(p.Phase);
    }
    applyProgress(p);
  };
  const InstallState before = updater.state();
  const std::string activeDir = updater.Layout.versionDir(before.Active);

  test::GameBehaviour behaviour;
  behaviour.playSleepMs = 600000;
  behaviour.holdOpen = "tarromerund.pck";
  const std::string exe = test::installSubstituteGame(test::u8path(activeDir), behaviour);
  auto game = Process::start({.program = exe, .workingDirectory = activeDir});
  ASSERT_TRUE(game) << game.error().message();
  ASSERT_FALSE(atomicJSON(InstallLayout(root).gameProcessFile(), gameProcess{game->pid(), exe}));
  // The game is up once it has recorded its run.
  const fs::path runs = test::u8path(activeDir) / test::gameRunsFile;
  for (auto limit = std::chrono::steady_clock::now() + kRunLimit;
       test::readGameRuns(runs).empty() && std::chrono::steady_clock::now() < limit;) {
    std::this_thread::sleep_for(20ms);
  }
  const size_t requestsBefore = manifestRequests();
  const std::string stateFile = joinPath(root, "state.json");
  const auto stateBefore = readFile(stateFile);
  const auto stateSeen = lookupPath(stateFile);
  ASSERT_TRUE(stateBefore && stateSeen);

  uiState s = run();
  EXPECT_EQ(s.phase(), Phase::running);
  EXPECT_TRUE(s.running);
  EXPECT_FALSE(s.busy);
  EXPECT_EQ(s.version, "2.0.0");
  // Nobody saw it start: the dock shows the running hint, not a time.
  EXPECT_EQ(s.runningSince, TimePoint{});
  EXPECT_EQ(s.reason, std::nullopt);
  EXPECT_EQ(s.checkedAt, TimePoint{});
  finishRun();
  EXPECT_EQ(manifestRequests(), requestsBefore);
  EXPECT_TRUE(logLines().empty());
  {
    std::lock_guard lock(reportsMutex);
    EXPECT_EQ(phases, std::vector<Phase>{});  // not one byte of the build checked
  }
  EXPECT_EQ(readFile(stateFile).value_or(""), *stateBefore);
  auto stateAfter = lookupPath(stateFile);
  ASSERT_TRUE(stateAfter);
  EXPECT_EQ(stateAfter->modified, stateSeen->modified);
  EXPECT_EQ(stateAfter->id, stateSeen->id);

  // While it runs, no further check starts, and the poll leaves it be.
  EXPECT_FALSE(worker->checkUpdate(updater));
  EXPECT_FALSE(pollRunningGame(updater));
  EXPECT_TRUE(snapshot().running);

  // The game ends: the poll hands over to a full run, which finds the
  // changed build, and installs the release again.
  EXPECT_FALSE(game->kill());
  (void)game->wait(Context());
  ASSERT_TRUE(pollRunningGame(updater));
  ASSERT_TRUE(worker->checkUpdate(updater));
  s = waitForRun();
  EXPECT_EQ(s.phase(), Phase::ready);
  EXPECT_TRUE(s.ready);
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.version, "2.0.0");
  EXPECT_EQ(manifestRequests(), requestsBefore + 1);
  const InstallState after = updater.state();
  EXPECT_EQ(after.Active, before.Active);
  auto repaired = updater.current();
  ASSERT_TRUE(repaired) << repaired.error().message();
}

// Once the window has begun to close, no command starts anything: a key
// still queued behind the close would otherwise start a run that nothing
// cancels.
TEST_F(UpdateRun, NothingStartsOnceClosingBegan) {
  release("1.0.0", 1).writeTree(serverRoot);
  useUpdater(manifestURL());
  {
    std::lock_guard lock(uiMutex);
    sharedState.ready = true;
    sharedState.progress.Phase = Phase::ready;
  }
  worker->beginClosing();
  EXPECT_FALSE(worker->checkUpdate(updater));
  EXPECT_FALSE(startPlayTask(updater));
  uiState s = snapshot();
  EXPECT_FALSE(s.busy);
  EXPECT_EQ(s.phase(), Phase::ready);
  EXPECT_EQ(manifestRequests(), 0u);
}

TEST_F(UpdateRun, CheckIsRefusedWhileBusyOrRunning) {
  release("1.0.0", 1).writeTree(serverRoot);
  struct Case {
    std::string name;
    bool busy, running;
  };
  const std::vector<Case> cases = {
      {"busy", true, false},
      {"running", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useUpdater(manifestURL());
    {
      std::lock_guard lock(uiMutex);
      sharedState.busy = c.busy;
      sharedState.running = c.running;
      sharedState.progress.Phase = Phase::fallback;
      sharedState.reason = Reason::net;
    }
    EXPECT_FALSE(worker->checkUpdate(updater));
    uiState s = snapshot();
    EXPECT_EQ(s.phase(), Phase::fallback);
    EXPECT_EQ(s.reason, Reason::net);
  }
  EXPECT_EQ(manifestRequests(), 0u);

  // A real overlap: the second check comes while the first waits for the
  // server, and is dropped.
  resetState();
  useUpdater(manifestURL());
  server.rule(kManifestPath, {.DelayMs = 1500});
  {
    std::lock_guard lock(uiMutex);
    sharedState.reason = Reason::net;
    sharedState.progress = {Phase::fallback, 5, 10, 2.5};
  }
  ASSERT_TRUE(worker->checkUpdate(updater));
  {
    // The start is published at once; the run itself is held up by the server.
    std::lock_guard lock(uiMutex);
    EXPECT_TRUE(sharedState.busy);
    EXPECT_EQ(sharedState.phase(), Phase::checking);
    EXPECT_EQ(sharedState.reason, std::nullopt);
    EXPECT_EQ(sharedState.progress.Done, 0);
    EXPECT_EQ(sharedState.progress.Total, 0);
    EXPECT_EQ(sharedState.progress.Speed, 0);
  }
  EXPECT_FALSE(worker->checkUpdate(updater));
  uiState s = waitForRun();
  EXPECT_EQ(s.phase(), Phase::ready);
  finishRun();
  EXPECT_EQ(manifestRequests(), 1u);
}

TEST_F(UpdateRun, CancelEndsTheRunPromptly) {
  release("1.0.0", 1).writeTree(serverRoot);
  server.rule(kManifestPath, {.DelayMs = 600000});
  useUpdater(manifestURL());
  ASSERT_TRUE(worker->checkUpdate(updater));
  worker->workerCancel();
  uiState s = waitForRun();
  EXPECT_EQ(s.phase(), Phase::error);
  EXPECT_EQ(s.reason, Reason::net);
  EXPECT_FALSE(s.ready);
  EXPECT_TRUE(waitForWorker(kRunLimit));
}

TEST_F(UpdateRun, SelfUpdateHandsOverInsteadOfInstalling) {
  const std::string self = "C:\\Games\\Tarro Merund\\TarroMerundLauncher.exe";
  struct Case {
    std::string name;
    bool installed;
    bool due;
    std::optional<std::string> stageError, startError;
    Phase phase;
    std::optional<Reason> reason;
    bool ready, handedOff, gameInstalled;
  };
  const std::vector<Case> cases = {
      {"hand-off", false, true, {}, {}, Phase::self, std::nullopt, false, true, false},
      // A launcher that cannot take over holds no game update back.
      {"helper never ready",
       false,
       true,
       {},
       "launcher update helper did not become ready",
       Phase::ready,
       std::nullopt,
       true,
       false,
       true},
      {"helper never ready, older build installed",
       true,
       true,
       {},
       "launcher update helper did not become ready",
       Phase::ready,
       std::nullopt,
       true,
       false,
       true},
      {"staging download failed",
       false,
       true,
       "download checksum mismatch",
       {},
       Phase::ready,
       std::nullopt,
       true,
       false,
       true},
      {"launcher is current", false, false, {}, {}, Phase::ready, std::nullopt, true, false, true},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    finishRun();
    resetState();
    useRoot("self row " + std::to_string(++row));
    if (c.installed) preinstall(release("1.0.0", 1));
    // A launcher build of its own per row: a failed one is not tried again
    // while this process lives.
    ReleaseFixture v2(game("2.0.0"), "launcher 2.0.0 of " + c.name, 2, "2.0.0");
    v2.writeTree(serverRoot);
    useUpdater(manifestURL());

    struct Calls {
      std::mutex mutex;
      std::vector<std::string> seen;
    };
    auto calls = std::make_shared<Calls>();
    auto note = [calls](std::string what) {
      std::lock_guard lock(calls->mutex);
      calls->seen.push_back(std::move(what));
    };
    WorkerHooks hooks;
    hooks.selfPath = [self] { return Result<std::string>(self); };
    hooks.selfUpdateDue = [&c, note](const Updater&, const Release& r, const std::string& path) {
      note("due " + r.Launcher.SHA256.substr(0, 8) + " " + path);
      return c.due;
    };
    hooks.prepareSelf = [&c, note, this](const Context&, const Updater&, std::string_view manifest,
                                         const Release& r) -> Result<std::string> {
      note("prepare " + r.Game.Version + (manifest.empty() ? " without manifest" : ""));
      if (c.stageError) return fail(*c.stageError);
      return joinPath(root, "staged.exe");
    };
    hooks.startSelf = [&c, note](const Context&, const Updater&, const std::string& staged,
                                 const std::string& target) {
      note("start " + fs::path(staged).filename().string() + " for " + target);
      return c.startError ? Error(*c.startError) : Error();
    };
    hooks.afterHandOff = [note] { note("close"); };
    useHooks(hooks);

    uiState s = run();
    finishRun();
    EXPECT_EQ(s.phase(), c.phase);
    EXPECT_EQ(s.reason, c.reason);
    EXPECT_EQ(s.ready, c.ready);
    EXPECT_EQ(s.target, "2.0.0");

    std::vector<std::string> want = {"due " + v2.release.Launcher.SHA256.substr(0, 8) + " " + self};
    if (c.due) want.push_back("prepare 2.0.0");
    if (c.due && !c.stageError) want.push_back("start staged.exe for " + self);
    if (c.handedOff) want.push_back("close");
    EXPECT_EQ(calls->seen, want);
    EXPECT_EQ(updater.installedVersion(), c.gameInstalled ? "2.0.0" : c.installed ? "1.0.0" : "");
    // The launcher's failure is logged once; the game's install, when it
    // came, has its own line after it.
    bool selfFailed = c.stageError || c.startError;
    auto lines = logLines();
    const size_t installs = c.gameInstalled ? 1 : 0;
    ASSERT_EQ(lines.size(), (selfFailed ? 1u : 0u) + installs);
    if (selfFailed) {
      EXPECT_NE(lines[0].find(c.stageError ? *c.stageError : *c.startError), std::string::npos);
    }
    if (installs) EXPECT_NE(lines.back().find(" installed | "), std::string::npos) << lines.back();

    // The failed launcher build waits for the next start: later checks of
    // this run of the launcher only look at the game.
    if (selfFailed) {
      std::lock_guard lock(calls->mutex);
      calls->seen.clear();
    }
    if (selfFailed) {
      uiState again = run();
      finishRun();
      EXPECT_EQ(again.phase(), Phase::ready);
      std::lock_guard lock(calls->mutex);
      EXPECT_EQ(calls->seen, std::vector<std::string>{});
      // Nothing new to install, nothing new to say.
      EXPECT_EQ(logLines().size(), lines.size());
    }
  }
}

TEST_F(UpdateRun, LaunchersOwnStepsStageTheNewLauncherOrInstallAfterAFailedOne) {
  ReleaseFixture v1 = release("1.0.0", 1);
  v1.writeTree(serverRoot);
  useUpdater(manifestURL());
  auto self = selfExecutablePath();
  ASSERT_TRUE(self) << self.error().message();

  // The real decision and staging; only the helper and the window are
  // stood in for.
  struct HandOff {
    std::mutex mutex;
    std::vector<std::string> started;
    int closed = 0;
  };
  auto handOff = std::make_shared<HandOff>();
  // What the window hands in to be closed after a hand-off.
  WorkerHooks hooks = defaultWorkerHooks([handOff] {
    std::lock_guard lock(handOff->mutex);
    ++handOff->closed;
  });
  hooks.startSelf = [handOff](const Context&, const Updater&, const std::string& staged,
                              const std::string& target) {
    std::lock_guard lock(handOff->mutex);
    handOff->started = {staged, target};
    return Error();
  };
  useHooks(hooks);

  // This test program is not the release's launcher, so it is replaced;
  // the run's thread is joined, as the window's close handler does.
  uiState s = run();
  worker->workerCancel();
  EXPECT_TRUE(waitForWorker(kRunLimit));
  // The launcher download's reports took over the phase "self".
  EXPECT_EQ(s.phase(), Phase::downloading);
  EXPECT_EQ(s.reason, std::nullopt);
  const std::string sha = v1.release.Launcher.SHA256;
  const std::string staged = joinPath(joinPath(joinPath(root, "self"), sha), stagedLauncherName);
  {
    std::lock_guard lock(handOff->mutex);
    EXPECT_EQ(handOff->started, (std::vector<std::string>{staged, *self}));
    EXPECT_EQ(handOff->closed, 1);
  }
  EXPECT_EQ(readFile(staged).value_or(""), "launcher 1.0.0");
  EXPECT_EQ(updater.installedVersion(), "");

  // A launcher build that failed once is not tried again: the game is
  // installed as if the launcher were current.
  ASSERT_FALSE(atomicJSON(InstallLayout(root).selfFailedFile(), SelfFailed{sha}));
  s = run();
  EXPECT_EQ(s.phase(), Phase::ready);
  EXPECT_EQ(updater.installedVersion(), "1.0.0");
  std::lock_guard lock(handOff->mutex);
  EXPECT_EQ(handOff->closed, 1);
}

// A required update that failed holds the installed build back, before and
// after a restart in the same outage, until it is installed; an optional
// one leaves that build playable and says why the update did not happen.
TEST_F(UpdateRun, RequiredOrOptionalUpdateThroughAFailedDownloadAndARestart) {
  struct Case {
    bool required;
    Phase failedPhase;     // after the failed download
    DockState failedDock;  // ... and in the restart that cannot fetch
    DockState offlineDock;
    std::string caption;  // the play button after the restart
  };
  const std::vector<Case> cases = {
      {true, Phase::error, DockState::updateNeeded, DockState::updateNeeded,
       "UPDATE NEEDED TO PLAY"},
      {false, Phase::fallback, DockState::failedWithBuild, DockState::failedWithBuild,
       "PLAY OFFLINE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.required ? "required" : "optional");
    resetState();
    server.clearRules();
    useRoot(c.required ? "required" : "optional");
    preinstall(release("1.0.0", 1));
    ReleaseFixture v2 = release("2.0.0", 2);
    v2.release.Required = c.required;
    v2.writeTree(serverRoot);
    server.rule("/launcher/" + v2.release.Game.Files[1].URL, {.Corrupt = 3});
    useUpdater(manifestURL());

    uiState s = run();
    EXPECT_EQ(s.phase(), c.failedPhase);
    EXPECT_EQ(s.reason, Reason::integrity);
    EXPECT_EQ(s.ready, !c.required);
    EXPECT_EQ(s.updateNeeded, c.required);
    EXPECT_EQ(dockState(s), c.failedDock);
    EXPECT_EQ(s.version, "1.0.0");
    EXPECT_EQ(updater.state().RequiredPending, c.required ? 2 : 0);
    if (c.required) {
      EXPECT_EQ(s.hint(), translate("en", TextKey::hintUpdateNeeded));
    }

    // The launcher restarts while the server cannot be reached.
    useHooks(withoutSelfUpdate());
    resetState();
    useUpdater(kDeadURL);
    s = run();
    EXPECT_EQ(s.reason, Reason::net);
    EXPECT_EQ(s.phase(), c.required ? Phase::error : Phase::offline);
    EXPECT_EQ(s.ready, !c.required);
    EXPECT_EQ(dockState(s), c.offlineDock);
    EXPECT_EQ(playCaption(s), c.caption);
    EXPECT_EQ(s.canPlay(), !c.required);

    // Once the update installs, nothing is pending: the next outage offers
    // the new build offline.
    server.clearRules();
    useUpdater(manifestURL());
    s = run();
    EXPECT_EQ(s.phase(), Phase::ready);
    EXPECT_EQ(s.version, "2.0.0");
    EXPECT_EQ(updater.state().RequiredPending, 0);
    useUpdater(kDeadURL);
    s = run();
    EXPECT_EQ(s.phase(), Phase::offline);
    EXPECT_EQ(playCaption(s), "PLAY OFFLINE");
    finishRun();
  }
}

// A staged release reaches only its share of installs that have a build,
// every install that has none, and more of them as the share widens.
TEST_F(UpdateRun, AStagedReleaseReachesItsShareAndEveryNewInstall) {
  const std::string key = "00112233445566778899aabbccddeeff";
  // This identity draws 94 with that key (the draw's test vector).
  InstallIDFile id{"000102030405060708090a0b0c0d0e0f"};
  ReleaseFixture v1 = release("1.0.0", 1);
  v1.release.Rollout = 0;
  v1.release.RolloutKey = key;
  v1.writeTree(serverRoot);
  useUpdater(manifestURL());
  ASSERT_FALSE(atomicJSON(InstallLayout(root).installIDFile(), id));

  // Nothing installed: a new player gets the game whatever the share.
  uiState s = run();
  EXPECT_EQ(s.phase(), Phase::ready);
  EXPECT_EQ(s.version, "1.0.0");

  struct Step {
    int64_t generation;
    int64_t percent;  // 0 halts
    std::string installed;
  };
  const std::vector<Step> steps = {{2, 94, "1.0.0"}, {3, 0, "1.0.0"}, {4, 95, "2.0.0"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.generation);
    ReleaseFixture v2 = release("2.0.0", step.generation);
    v2.release.Rollout = step.percent;
    v2.release.RolloutKey = key;
    v2.writeTree(serverRoot);
    const size_t before = server.requests().size();
    s = run();
    EXPECT_EQ(s.phase(), Phase::ready);
    EXPECT_TRUE(s.ready);
    EXPECT_EQ(s.version, step.installed);
    // Out of the share the release is not offered: neither its version nor
    // its news show, only that the check was made.
    EXPECT_EQ(s.target, step.installed);
    EXPECT_NE(s.checkedAt, TimePoint{});
    EXPECT_EQ(updater.installedVersion(), step.installed);
    const InstallState state = updater.state();
    EXPECT_EQ(state.Failed, "");
    EXPECT_EQ(state.RequiredPending, 0);
    // Out of the share only the manifest was asked for.
    if (step.installed == "1.0.0") {
      EXPECT_EQ(server.requests().size(), before + 1);
    }
  }
  // The identity was kept, never replaced.
  EXPECT_EQ(readFile(InstallLayout(root).installIDFile()).value_or(""),
            "{\n  \"id\": \"000102030405060708090a0b0c0d0e0f\"\n}\n");
}

}  // namespace
}  // namespace tarro
