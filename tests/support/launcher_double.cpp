/*
 * Reads the run log as one JSON object per line, skipping empty lines and throwing on the first
 * that does not decode. A last line without a newline is still read, so a half-written record
 * throws too.
 */
#include "support/launcher_double.h"

#include <sstream>
#include <stdexcept>

#include "support/temp_dir.h"
#include "support/test_programs.h"

namespace tarro::test {

std::string launcherDoubleBinary() { return testProgramPath("launcher_double"); }

std::vector<LauncherRun> readLauncherRuns(const std::filesystem::path& file) {
  std::vector<LauncherRun> runs;
  if (!std::filesystem::exists(file)) return runs;
  std::istringstream lines(readFile(file));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    auto run = json::decode<LauncherRun>(line);
    if (!run) throw std::runtime_error("bad launcher record: " + line);
    runs.push_back(std::move(*run));
  }
  return runs;
}

}  // namespace tarro::test
