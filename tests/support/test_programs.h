#pragma once
// Where the small programs that tests start live in this build tree.
#include <string>
#include <string_view>

namespace tarro::test {

// Full path of tests/support/programs/<name>.cpp as built for this target
// (".exe" and a Windows path on Windows, where the tree is reached through
// Wine's Z: drive).
std::string testProgramPath(std::string_view name);

}  // namespace tarro::test
