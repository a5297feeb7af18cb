/*
 * Builds an install root by running the real updater against the in-memory HTTP client, then
 * adjusts the files on disk. The constructor installs the older build first, so that the newer one
 * ends up active, and applies damage, execute permission and the behaviour file only afterwards.
 * It then keeps the state file's content and drops the reports gathered so far, which gives tests
 * a baseline to compare their own runs with.
 */
#include "support/installed_builds.h"

#include <stdexcept>

#include "platform/fs.h"
#include "support/release_fixture.h"
#include "update/install/store.h"
#include "update/release/json.h"
#include "update/run/play.h"

namespace tarro::test {

namespace {

constexpr const char* kChannel = "https://releases.example.test/launcher/stable.json";

void install(const Updater& u, FakeHttpClient& http, const ReleaseFixture& f) {
  for (const Asset& a : f.release.Game.Files) {
    // The client must know each file before install runs; at throws when the fixture has no
    // content for a digest.
    http.serve(u.Source.assetURL(a).value_or("?"), FakeResponse{.body = f.content.at(a.SHA256)});
  }
  auto done = u.install(Context(), f.envelope(), f.release);
  if (!done) throw std::runtime_error("install: " + done.error().message());
}

}  // namespace

InstalledBuilds::InstalledBuilds(const GameBehaviour& behaviour, Fallback fallback) {
  namespace fs = std::filesystem;
  root = tmp.str("Launcher root ü");
  auto made = newUpdater(root, {kChannel, testKey().publicKeyHex, "1.0.10", "false"}, http);
  if (!made) throw std::runtime_error(made.error().message());
  u = *made;
  u.Probe = nullptr;  // the probe has its own tests; these are about the player's runs
  // The callback captures this. The mutex member makes the object impossible to copy or move, so
  // the pointer stays good for as long as the object lives.
  u.Reports.Notify = [this](const Progress& p) {
    std::lock_guard lock(mutex);
    reports.push_back(p);
  };
  const std::string exe = readFile(u8path(substituteGameBinary()));
  // Both builds carry the same executable bytes; the pck content, id and version tell them apart.
  ReleaseFixture v1({{"TarroMerund.exe", exe}, {"tarromerund.pck", "pck v1"}}, "l", 1, "1.0.0");
  ReleaseFixture v2({{"TarroMerund.exe", exe}, {"tarromerund.pck", "pck v2"}}, "l", 2, "2.0.0");
  first = gameID(v1.release);
  second = gameID(v2.release);
  if (fallback != Fallback::none) install(u, *http, v1);
  install(u, *http, v2);
  if (fallback == Fallback::damaged) {
    writeFile(u8path(joinPath(u.Layout.versionDir(first), "tarromerund.pck")), "damaged");
  }
  entry = joinPath(u.Layout.versionDir(second), "TarroMerund.exe");
  // Installed files are private and, on POSIX, not runnable; Windows runs
  // the game by its name alone.
  for (const std::string& build : {first, second}) {
    const fs::path game = u8path(joinPath(u.Layout.versionDir(build), "TarroMerund.exe"));
    // With Fallback::none the first build was never installed, hence the exists check.
    if (fs::exists(game)) fs::permissions(game, fs::perms::owner_exec, fs::perm_options::add);
  }
  GameBehaviour b = behaviour;
  b.record = u8string(runsFile());
  // Only the second build gets this file, so the behaviour does not steer the fallback.
  writeFile(u8path(joinPath(u.Layout.versionDir(second), gameBehaviourFile)),
            json::encodeIndented(b));
  stateBefore = stateFile();
  reports.clear();
}

std::string InstalledBuilds::stateFile() const {
  return readFile(u8path(joinPath(root, "state.json")));
}

std::string InstalledBuilds::processFile() const { return InstallLayout(root).gameProcessFile(); }

// Returns a copy taken under the lock that Notify also takes, so the caller can walk it while
// reports still arrive.
std::vector<Progress> InstalledBuilds::progress() {
  std::lock_guard lock(mutex);
  return reports;
}

GameBehaviour plays(int exitStatus, int sleepMs) {
  GameBehaviour b;
  b.playExit = exitStatus;
  b.playSleepMs = sleepMs;
  return b;
}

}  // namespace tarro::test
