#pragma once
// Moving a finished file into place in one step: readers of `to` see either
// the old file or the new one, never a mix, and the move is on disk before
// the call returns.
#include <functional>
#include <string>

#include "base/error.h"

namespace tarro {

// Renames `from` to `to`, replacing an existing `to`. No retry: callers
// decide what a failed move means.
Error replaceFile(const std::string& from, const std::string& to);

#ifndef _WIN32
namespace detail {

// replaceFile with the folder sync after the rename done by `syncFolder`,
// which returns 0 or an errno value; tests make it fail.
Error replaceFile(const std::string& from, const std::string& to,
                  const std::function<int(const std::string& dir)>& syncFolder);

}  // namespace detail
#endif

}  // namespace tarro
