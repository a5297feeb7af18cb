#pragma once
// Pictures a test keeps after the run, so a person can look at what was drawn.
#include <filesystem>
#include <string>

namespace tarro::test {

// <build>/tests/artefacts[/sub], made if missing (from TM_TEST_BIN_DIR; under
// Wine the Linux path is reached through drive Z:).
std::filesystem::path artefactDir(const std::string& sub = {});

}  // namespace tarro::test
