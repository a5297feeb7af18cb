/*
 * Puts the substitute game and its behaviour file into a folder, reads back the runs it recorded,
 * and probes an installed copy through the launcher's own probeGame().
 */
#include "support/substitute_game.h"

#include <sstream>
#include <stdexcept>

#include "support/temp_dir.h"
#include "support/test_programs.h"
#include "update/run/probe.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tarro::test {

std::string substituteGameBinary() { return testProgramPath("TarroMerund"); }

std::string installSubstituteGame(const std::filesystem::path& folder,
                                  const GameBehaviour& behaviour, const std::string& name) {
  std::filesystem::create_directories(folder);
  auto target = folder / u8path(name);
  // Overwriting lets a test install again into the same folder. The behaviour file is replaced
  // too, and copies under different names in one folder share it.
  std::filesystem::copy_file(u8path(substituteGameBinary()), target,
                             std::filesystem::copy_options::overwrite_existing);
  writeFile(folder / gameBehaviourFile, json::encodeIndented(behaviour));
  return u8string(target);
}

std::vector<GameRun> readGameRuns(const std::filesystem::path& file) {
  std::vector<GameRun> runs;
  if (!std::filesystem::exists(file)) return runs;
  std::istringstream lines(readFile(file));
  for (std::string line; std::getline(lines, line);) {
    // Blank lines are skipped, but a line that does not decode throws, so a damaged record fails
    // the test.
    if (line.empty()) continue;
    auto run = json::decode<GameRun>(line);
    if (!run) throw std::runtime_error("bad game record: " + line);
    runs.push_back(std::move(*run));
  }
  return runs;
}

Error probeSubstituteGame(const std::string& entry) {
#ifndef _WIN32
  // Owner-only read, write and execute, set before the probe has to run the file.
  chmod(entry.c_str(), 0700);
#endif
  return probeGame(entry);
}

}  // namespace tarro::test
