#pragma once
// Where the small programs that tests start live in this build tree, and how
// a test hears back from them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarro::test {

// Full path of tests/support/programs/<name>.cpp as built for this target
// (".exe" and a Windows path on Windows, where the tree is reached through
// Wine's Z: drive).
std::string testProgramPath(std::string_view name);

// The process id a test program writes to `file` (it writes a temporary and
// renames it into place), waiting up to a minute for it; 0 when none came.
int64_t awaitPid(const std::filesystem::path& file);

}  // namespace tarro::test
