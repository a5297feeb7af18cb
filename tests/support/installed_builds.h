#pragma once
// An install root (spaces, non-ASCII letters) with two builds of the
// substitute game, installed through the update engine: `second` active and
// steered by a behaviour file, `first` as the fallback (verified, missing or
// damaged). Progress reports are collected.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/fake_http.h"
#include "support/substitute_game.h"
#include "support/temp_dir.h"
#include "update/updater.h"

namespace tarro::test {

class InstalledBuilds {
 public:
  enum class Fallback { verified, none, damaged };

  explicit InstalledBuilds(const GameBehaviour& behaviour, Fallback fallback = Fallback::verified);

  std::filesystem::path runsFile() const { return tmp.path() / "game runs.jsonl"; }
  std::vector<GameRun> runs() const { return readGameRuns(runsFile()); }
  std::string stateFile() const;
  std::string processFile() const;
  std::vector<Progress> progress();

  TempDir tmp;
  std::string root;
  std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
  Updater u;
  std::string first, second, entry, stateBefore;

 private:
  std::mutex mutex;
  std::vector<Progress> reports;
};

GameBehaviour plays(int exitStatus, int sleepMs);

}  // namespace tarro::test
