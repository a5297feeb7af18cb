#pragma once
// Moving a finished file into place in one step: readers of `to` see either
// the old file or the new one, never a mix, and the move is on disk before
// the call returns.
#include <string>

#include "base/error.h"

namespace tarro {

// Renames `from` to `to`, replacing an existing `to`. No retry: callers
// decide what a failed move means.
Error replaceFile(const std::string& from, const std::string& to);

}  // namespace tarro
